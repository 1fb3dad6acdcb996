// Faults a hostile user can provoke for real: files that change while they
// are read, directories that may be passed through but not read, control
// characters in arguments, names whose path could not name them, and
// standard output that fails part-way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

class Faults : public TreeTest {
 protected:
  const time_t when = utc_time(2001, 2, 3, 4, 5);
};

// Every read is slowed by strace; once tarnix has read the file's first
// block another process changes it, for real, before the next read.
TEST_F(Faults, FilesThatChangeWhileRead) {
  SKIP_UNDER_WINE("strace cannot slow the reads of a program under wine");
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  const std::string original = pattern_bytes("original", 100000);
  const std::string appended = pattern_bytes("appended", 1000);
  const struct {
    const char *name;
    bool grow;
    std::string line, err;
  } cases[] = {
      // The size is the one after the read: it describes the bytes read.
      {"GROW.DAT", true,
       "GROW     DAT    101000  02-03-01   4:05a   " + printed_crc(original + appended) + "\n", ""},
      // Cut to 10,000 bytes after 49,152 were read: the two cannot agree.
      {"SHRINK.DAT", false,
       "SHRINK   DAT     10000  02-03-01   4:05a   " + printed_crc(original.substr(0, 49152)) +
           "\n",
       "tarnix: error reading file SHRINK.DAT\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root + "/" + c.name;
    write_file(path, original, when);
    std::thread changer([&] {
      if (!wait_for_read_position(path, 49152)) return;
      if (c.grow) {
        std::ofstream(path, std::ios::binary | std::ios::app) << appended;
      } else {
        ASSERT_EQ(truncate(path.c_str(), 10000), 0);
      }
      set_modified(path, when);
    });
    run_result r = run_program("/usr/bin/strace", root,
                               {"-o", "/dev/null", "-e", "trace=read", "-e",
                                "inject=read:delay_enter=150000", tarnix_binary(), c.name},
                               // LeakSanitizer cannot run under ptrace
                               {"TZ=UTC0", "ASAN_OPTIONS=detect_leaks=0"});
    changer.join();
    EXPECT_EQ(r.out, header(dos_root) + c.line + count_line(1));
    EXPECT_EQ(r.err, banner + c.err);
    // Bytes that disagree with the size are a file not read whole.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    unlink(path.c_str());
  }
}

// A directory that may be passed through but not read (mode 711 to
// others, as many home directories are): what lies below it is still found
// by the names typed, as typed or in lower case. Run as an unprivileged
// user, for whom the mode counts; mode 111, so that it holds for the
// directory's owner as well.
TEST_F(Faults, DirectoriesThatMayOnlyBePassedThrough) {
  SKIP_UNDER_WINE("wine cannot run as another user (setpriv)");
  write_file(root + "/xonly/sub/file.txt", "abc", when);
  write_file(root + "/xonly/Mixed/file.txt", "abc", when);
  write_file(root + "/xonly/top.txt", "abc", when);
  chmod(root.c_str(), 0755);
  chmod((root + "/xonly").c_str(), 0111);
  std::vector<std::string> command;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    command = {"--reuid=65534", "--regid=65534", "--clear-groups", tarnix_binary()};
  }
  const std::string line = "FILE     TXT         3  02-03-01   4:05a   CADB   BE3D\n";
  const struct {
    std::string spec, out;
    int count, status;
  } cases[] = {
      {root + "/xonly/sub/*.*", header(upper(root) + "/XONLY/SUB/") + line, 1, 0},
      {root + "\\XONLY\\SUB\\FILE.TXT", header(upper(root) + "\\XONLY\\SUB") + line, 1, 0},
      // Its own entries cannot be read: nothing, and no message, but the
      // run has failed.
      {root + "/xonly/*.*", header(upper(root) + "/XONLY/"), 0, 1},
      {root + "/xonly/top.txt", header(upper(root) + "/XONLY/"), 0, 1},
      // Neither as typed (upper-cased) nor in lower case is it "Mixed":
      // no such directory is there, as for any missing one.
      {root + "/xonly/Mixed/*.*", header(upper(root) + "/XONLY/MIXED/"), 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<std::string> args = command;
    args.push_back(c.spec);
    run_result r = command.empty() ? run_tarnix(root, {c.spec})
                                   : run_program("/usr/bin/setpriv", root, args, {"TZ=UTC0"});
    EXPECT_EQ(r.out, c.out + count_line(c.count));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, c.status);
  }
  chmod((root + "/xonly").c_str(), 0755);
}

// No control character from an argument reaches either stream raw.
TEST_F(Faults, ControlCharactersInArgumentsShowAsQuestionMarks) {
  SKIP_UNDER_WINE("control characters in a name have no Windows form");
  const std::string dir = "\x1b]0;title\x07\x7f" "dir";
  make_directory(root + "/" + dir);
  symlink("nowhere", (root + "/" + dir + "/dead").c_str());
  run_result r = run_tarnix(root, {dir + "/*.*", "\x1b[2J\r\n\\*.none"});
  EXPECT_EQ(r.out, header("?]0;TITLE??DIR/") + header("?[2J??", false) + count_line(0));
  EXPECT_EQ(r.err, banner + "tarnix: error opening file ?]0;TITLE??DIR/DEAD\n");
}

// A host file "..x" is X67B4~1, and "..x" as typed splits into the directory
// "." and the extension ".X": a path that could not name it, so it names
// nothing; its DOS name and a wildcard still find it, and it opens.
TEST_F(Faults, NamesThatTheirPathCouldNotName) {
  write_file(root + "/..x", "abc", when);
  const std::string line = "X67B4~1              3  02-03-01   4:05a   CADB   BE3D\n";
  run_result r = run_tarnix(root, {"..x", "x67b4~1", "*"});
  EXPECT_EQ(r.out, header(".") + header(dos_root, false) + line + header(dos_root, false) + line +
                       count_line(2));
  EXPECT_EQ(r.err, banner);
}

// Standard output fails part-way: the run stops there, reading nothing
// more (a dangling link at the end of the order would be reported).
TEST_F(Faults, StandardOutputThatFailsStopsTheRun) {
  for (int i = 0; i < 300; ++i) write_file(root + "/F" + std::to_string(1000 + i), "", when);
  symlink("nowhere", (root + "/ZZZ").c_str());
  run_result r = run_tarnix(root, {"*"}, "UTC0", "/dev/full");
  EXPECT_EQ(r.err, banner + "tarnix: error writing standard output\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
