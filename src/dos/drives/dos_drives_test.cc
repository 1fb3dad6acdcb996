// Drives over trees in memory: which drive is current and where, the
// working directory that cannot be read, and when drives may be given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

class DosDrives : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    tree.root.children = {
        memory_file("ROOT.TXT", "r"),
        memory_directory("dos", {memory_file("AUTOEXEC.BAT", "a"),
                                 memory_directory("games", {memory_file("GO.BAT", "g")})}),
    };
    games.root = memory_directory("", {memory_file("GO.BAT", "g"), memory_file("SPACE.EXE", "s")});
    other.root = memory_directory("", {memory_file("X.TXT", "x")});
  }
  void TearDown() override {
    DosTree::TearDown();
    for (const memory_volume *volume : {&games, &other}) EXPECT_EQ(volume->directories_open, 0);
  }

  std::string current_text() {
    char text[dos_path_max + 1];
    return dos_current_directory(text, sizeof text) == 0 ? text : "(none)";
  }

  memory_volume games, other;
};

// The deepest drive that holds the working directory is current, with
// the rest of the path as its current directory; the first letter wins
// between drives alike.
TEST_F(DosDrives, TheDeepestDriveHoldingTheWorkingDirectoryIsCurrent) {
  tree.current = 0;
  tree.current_path = {"dos", "games"};
  games.current = 0;
  other.current = 1;
  ASSERT_EQ(dos_mount_volume('G', &games.base), 0);
  ASSERT_EQ(dos_mount_volume('o', &other.base), 0);
  EXPECT_EQ(current_text(), "G:\\");
  EXPECT_EQ(dos_found("*.*"), (names{"GO.BAT", "SPACE.EXE"}));
  // On another drive, a relative path starts at its root.
  EXPECT_EQ(dos_found("C:*.*"), (names{"ROOT.TXT"}));
  EXPECT_EQ(dos_found("O:*.*"), (names{"X.TXT"}));
  EXPECT_EQ(dos_found("c:\\DOS\\GAMES\\*.*"), (names{"GO.BAT"}));
  EXPECT_EQ(dos_found("D:*.*"), names{});
  EXPECT_EQ(dos_open_read("D:X.TXT"), nullptr);

  dos_reset(&tree.base);
  tree.current_path = {"dos"};
  other.current = 0;
  ASSERT_EQ(dos_mount_volume('O', &other.base), 0);
  ASSERT_EQ(dos_mount_volume('G', &games.base), 0);
  EXPECT_EQ(current_text(), "G:\\") << "G: and O: hold it alike; the first letter wins";
}

TEST_F(DosDrives, OutsideEveryDriveCIsCurrentAtItsRoot) {
  games.current = 1;
  ASSERT_EQ(dos_mount_volume('G', &games.base), 0);
  EXPECT_EQ(current_text(), "C:\\");
  EXPECT_EQ(dos_found("*.*"), (names{"ROOT.TXT"}));
  EXPECT_EQ(dos_found("..\\*.*"), (names{"ROOT.TXT"}));
}

// A working directory that cannot be read: drive C: as the host's root
// still holds it, unnamed, and only the host knows the way up from it. A
// C: given as something else cannot be known to hold it.
TEST_F(DosDrives, AWorkingDirectoryThatCannotBeRead) {
  tree.current = -1;
  tree.current_path = {"dos", "games"};
  games.current = 0;
  ASSERT_EQ(dos_mount_volume('G', &games.base), 0);
  EXPECT_EQ(current_text(), "(none)");
  EXPECT_EQ(dos_found("*.*"), (names{"GO.BAT"}));
  EXPECT_EQ(dos_found("..\\*.*"), (names{"AUTOEXEC.BAT"}));
  EXPECT_EQ(dos_found("..\\GAMES\\..\\..\\*.*"), (names{"ROOT.TXT"}));
  EXPECT_EQ(dos_found("..\\..\\..\\*.*"), (names{"ROOT.TXT"}))
      << "the host's root is its own parent";
  EXPECT_EQ(dos_found("G:*.*"), (names{"GO.BAT", "SPACE.EXE"}));

  dos_reset(&tree.base);
  other.current = -1;
  ASSERT_EQ(dos_mount_volume('C', &games.base), 0);
  ASSERT_EQ(dos_mount_volume('O', &other.base), 0);
  EXPECT_EQ(current_text(), "C:\\");
  EXPECT_EQ(dos_found("*.*"), (names{"GO.BAT", "SPACE.EXE"}));
  EXPECT_EQ(dos_found("..\\*.*"), (names{"GO.BAT", "SPACE.EXE"}));
}

// Drives are given before anything is searched, each a letter.
TEST_F(DosDrives, WhenDrivesMayBeGiven) {
  char why[128] = "";
  EXPECT_NE(dos_mount('1', "/", why, sizeof why), 0);
  EXPECT_STREQ(why, "no such drive");
  EXPECT_NE(dos_mount_volume('[', &games.base), 0);
  EXPECT_NE(dos_mount_volume('G', nullptr), 0);
  ASSERT_EQ(dos_mount_volume('g', &games.base), 0);
  EXPECT_EQ(dos_found("G:\\*.EXE"), (names{"SPACE.EXE"}));
  EXPECT_NE(dos_mount_volume('O', &other.base), 0);
  why[0] = '\0';
  EXPECT_NE(dos_mount('O', "/", why, sizeof why), 0);
  EXPECT_STREQ(why, "no such drive");
  EXPECT_EQ(dos_found("O:*.*"), names{});
}

}  // namespace
