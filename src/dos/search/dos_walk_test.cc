// Walking paths over a tree in memory: DOS and host names in any case,
// "." and "..", directories that may only be passed through, and the
// current directory's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

class DosWalk : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    memory_node locked = memory_directory(
        "locked", {memory_directory("Inner", {memory_file("z.dat", "z")}),
                   memory_directory("lower", {memory_file("w.dat", "w")})});
    locked.unreadable = true;
    tree.root.children = {
        memory_file("A.TXT", "a"),
        memory_file("readme.txt", "r"),
        memory_file("README.TXT", "R"),
        memory_directory("Long Directory Name", {memory_file("file", "f")}),
        memory_directory("sub", {memory_file("x.dat", "x"),
                                 memory_directory("deep", {memory_file("y.dat", "y")})}),
        locked,
    };
  }
};

TEST_F(DosWalk, PathsResolve) {
  const struct {
    std::string spec;
    names expected;
  } cases[] = {
      {"\\*.*", {"A.TXT", "README.TXT", "REDDA6~1.TXT"}},
      {"SUB\\X.DAT", {"X.DAT"}},
      {"sub\\deep\\*.*", {"Y.DAT"}},
      {"\\LO08A5~1\\*.*", {"FILE"}},
      {"C:\\long directory name\\FILE", {"FILE"}},
      // ".." at the root stays there, and elsewhere goes back the way the
      // walk came.
      {"..\\..\\SUB\\.\\DEEP\\..\\X.DAT", {"X.DAT"}},
      {"C:\\..\\SUB\\DEEP\\..\\..\\A.TXT", {"A.TXT"}},
      {"  SUB\\X.DAT", {"X.DAT"}},  // leading blanks, as the program splits them
      {"SUB\\\\X.DAT", {"X.DAT"}},
      // Through a directory that cannot be read, by host name as typed or
      // in lower case; back along the names that opened.
      {"locked\\Inner\\*.*", {"Z.DAT"}},
      {"LOCKED\\LOWER\\*.*", {"W.DAT"}},
      {"LOCKED\\INNER\\*.*", {}},
      {"LOCKED\\LOWER\\..\\Inner\\*.*", {"Z.DAT"}},
      {"LOCKED\\*.*", {}},
      // What names nothing: a file as a directory, a missing directory,
      // wildcards in a directory, an empty pattern, a drive not given.
      {"A.TXT\\*.*", {}},
      {"NOTHERE\\*.*", {}},
      {"S*\\X.DAT", {}},
      {"SUB\\", {}},
      {"D:\\*.*", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_found(c.spec), c.expected) << c.spec;
}

// The working directory on the tree: relative paths start there and ".."
// goes back by the names below the root, through unreadable directories
// too; its text names each component by its DOS name.
TEST_F(DosWalk, FromTheWorkingDirectory) {
  const struct {
    names current;
    std::string spec;
    names expected;
    std::string text;
  } cases[] = {
      {{"sub"}, "*.*", {"X.DAT"}, "C:\\SUB"},
      {{"sub"}, "..\\*.TXT", {"A.TXT", "README.TXT", "REDDA6~1.TXT"}, "C:\\SUB"},
      {{"sub", "deep"}, "..\\..\\..\\SUB\\X.DAT", {"X.DAT"}, "C:\\SUB\\DEEP"},
      {{"sub"}, "\\LO08A5~1\\FILE", {"FILE"}, "C:\\SUB"},
      {{"Long Directory Name"}, "FILE", {"FILE"}, "C:\\LO08A5~1"},
      // Below a directory that cannot be read, a name is made alone.
      {{"locked", "lower"}, "..\\Inner\\*.*", {"Z.DAT"}, "C:\\LOCKED\\LOWER"},
      {{"locked", "Inner"}, "*.*", {"Z.DAT"}, "C:\\LOCKED\\INNER"},
      {{}, "*.TXT", {"A.TXT", "README.TXT", "REDDA6~1.TXT"}, "C:\\"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spec);
    dos_reset(&tree.base);
    tree.current = 0;
    tree.current_path = c.current;
    EXPECT_EQ(dos_found(c.spec), c.expected);
    char text[dos_path_max + 1];
    ASSERT_EQ(dos_current_directory(text, sizeof text), 0);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_NE(dos_current_directory(text, c.text.size()), 0) << "the text does not fit";
  }
}

TEST_F(DosWalk, PathsPastTheLimitNameNothing) {
  std::string spec = "\\SUB";
  while (spec.size() < dos_path_max - 8) spec += "\\.";
  EXPECT_EQ(dos_found(spec + "\\X.DAT"), names{"X.DAT"});
  while (spec.size() <= dos_path_max) spec += "\\.";
  EXPECT_EQ(dos_found(spec + "\\X.DAT"), names{});
}

}  // namespace
