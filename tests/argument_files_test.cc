// @FILE end to end: arguments from files list and check exactly as the
// same arguments typed, and a file that cannot be taken is refused before
// anything is done.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const time_t when = utc_time(1994, 3, 5, 14, 7);
const std::string stamp = "03-05-94   2:07p";

class ArgumentFiles : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    c_drive = shown(root + "/my dos");
    d_drive = shown(root + "/other dir");
    write_file(root + "/my dos/my games/go.bat", go, when);
    write_file(root + "/other dir/x.bat", x, when);
    // The drive table as an editor on DOS would save it: CR LF, a comment,
    // a blank line, paths with blanks as they stand.
    write_whole_file(root + "/drives.txt",
                     "# the drives\r\n-m\r\nC:=" + c_drive + "\r\n\r\n-m\r\nD:=" + d_drive + "\r\n");
    write_whole_file(root + "/paths.txt", "C:\\MY GAMES\\*.*\nD:\\*.BAT\n");
  }

  // Runs in the tree's root, with the arguments from files and typed, and
  // expects the same of both.
  run_result expect_as_typed(const std::vector<std::string> &from_files,
                             const std::vector<std::string> &typed) {
    const run_result r = run_tarnix(root, from_files);
    const run_result t = run_tarnix(root, typed);
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(r.err, t.err);
    EXPECT_EQ(r.status, t.status);
    return r;
  }

  const std::string go = "@echo off\r\n", x = "exit\r\n";
  std::string c_drive, d_drive;  // the drives' directories as tarnix names them
};

// Options before and after the file, -- before one, and -c: each the
// listing or check the typed arguments give; --help and -h from a file too.
TEST_F(ArgumentFiles, ListAndCheckAsTyped) {
  const std::vector<std::string> drives = {"-m", "C:=" + c_drive, "-m", "D:=" + d_drive};
  auto typed = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = drives;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::string listing = header("C:\\MY GAMES") +
                              file_line("GO", "BAT", go.size(), stamp, printed_crc(go)) +
                              header("D:\\", false) +
                              file_line("X", "BAT", x.size(), stamp, printed_crc(x)) + count_line(2);

  run_result r = expect_as_typed({"@drives.txt", "-s", "@paths.txt"},
                                 typed({"-s", "C:\\MY GAMES\\*.*", "D:\\*.BAT"}));
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
  r = expect_as_typed({"@drives.txt", "--", "@paths.txt"},
                      typed({"--", "C:\\MY GAMES\\*.*", "D:\\*.BAT"}));
  EXPECT_EQ(r.out, listing);

  write_whole_file(root + "/coll.lst", listing);
  r = expect_as_typed({"@drives.txt", "-c", "coll.lst"}, typed({"-c", "coll.lst"}));
  EXPECT_EQ(r.out, "C:\\MY GAMES\\GO.BAT: OK\nD:\\X.BAT: OK\n");
  EXPECT_EQ(r.status, 0);

  write_whole_file(root + "/help.txt", "--help\n");
  write_whole_file(root + "/usage.txt", "-h\n");
  r = expect_as_typed({"@help.txt"}, {"--help"});
  EXPECT_NE(r.out.find("\n  @FILE "), std::string::npos) << r.out;
  r = expect_as_typed({"@usage.txt", "*.*"}, {"-h", "*.*"});
  EXPECT_EQ(r.err, banner + usage);
}

// Refused with status 2 and one line naming the argument, after the
// banner, before any drive is made or anything listed.
TEST_F(ArgumentFiles, UnreadableFileRefused) {
  write_whole_file(root + "/binary.dat", std::string("MZ\0\x01", 4));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"@drives.txt", "@missing.txt", "*.*"},
       "tarnix: @missing.txt: No such file or directory\n"},
      {{"-m", "C:=" + root + "/none", "*.*", "@missing.txt"},
       "tarnix: @missing.txt: No such file or directory\n"},
      {{"-c", "@binary.dat"}, "tarnix: @binary.dat: not a text file (a NUL byte in line 1)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const run_result r = run_tarnix(root, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, banner + c.message);
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace
