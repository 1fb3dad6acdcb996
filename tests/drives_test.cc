// The command line's options and drives given with -m, end to end.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/options.h"
#include "fat_images.h"
#include "test_support.h"

namespace {

class Drives : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    write_file(root + "/dos/games/go.bat", "abc", when);
    write_file(root + "/dos/games/Space Invaders.exe", "a", when);
    write_file(root + "/dos/autoexec.bat", "123456789", when);
    write_file(root + "/other/x.txt", "", when);
    dos = root + "/dos";
  }

  run_result run(const std::string &cwd, std::vector<std::string> args) {
    return run_tarnix(cwd, args);
  }

  std::string dos;
  const time_t when = utc_time(1994, 3, 5, 14, 7);
  const std::string go = "GO       BAT         3  03-05-94   2:07p   CADB   BE3D\n";
  const std::string space = "SP43CD~1 EXE         1  03-05-94   2:07p   1748   41BC\n";
  const std::string autoexec = "AUTOEXEC BAT         9  03-05-94   2:07p   340B   C6D9\n";
  // The columns after a line's size, for a file written now.
  static std::string line_tail(const std::string &crc) {
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof date, "%m-%d-%y  %I:%M", &utc);
    if (date[10] == '0') date[10] = ' ';
    return std::string("  ") + date + (utc.tm_hour < 12 ? "a" : "p") + "   " + crc + "\n";
  }
};

// --help and --version write to standard output alone, as GNU tools do,
// wherever they stand among the options; the first -h writes the usage
// text to standard error. The help has a line for every option the
// command line takes, the first -m's with the host's note on the drives
// not given.
TEST_F(Drives, HelpAndVersion) {
  const std::string options = [&] {
    const run_result help = run("/", {"--help"});
    EXPECT_EQ(help.out.substr(0, banner.size() + usage.size()), banner + usage);
    return help.out.substr(std::min(help.out.size(), banner.size() + usage.size()));
  }();
  EXPECT_EQ(options.rfind("\nOptions, before the first file specification (-- ends them):\n", 0),
            0u);
  for (const option_row &row : option_table) {
    if (row.name == nullptr) continue;
    const size_t at = options.find("\n  " + std::string(row.name) + " ");
    ASSERT_NE(at, std::string::npos) << row.name << " is not in the help";
    const std::string line = options.substr(at + 1, options.find('\n', at + 1) - at);
    if (row.kind == option_mount) {
      EXPECT_EQ(line.substr(line.rfind(" (")), std::string(" (") +
                                                   (testing_windows() ? "else the system's X:"
                                                                      : "C: is / unless given") +
                                                   "),\n");
    }
  }
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"--help", "x"}, banner + usage + options, ""},
      {{"-c", "--quiet", "--help"}, banner + usage + options, ""},
      {{"--version"}, banner, ""},
      {{"-m", "C:=" + dos, "--version", "--help"}, banner, ""},
      {{"-h", "--help"}, "", banner + usage},
      // Not in the options' place: a file specification.
      {{"--", "--help"}, header(root_drive() + "\\") + count_line(0), banner},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    run_result r = run("/", c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
  // A help that cannot be written is a failure.
  run_result r = run_tarnix("/", {"--help"}, "UTC0", "/dev/full");
  EXPECT_EQ(r.err, "tarnix: error writing standard output\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Drives, Options) {
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-m", "C:=" + dos}, "", usage, 0},
      {{"-m"}, "", "tarnix: -m needs a value X:=DIR\n", 2},
      {{"-m", "C=" + dos, "x"}, "", "tarnix: -m C=" + dos + ": not of the form X:=DIR\n", 2},
      {{"-m", "1:=" + dos, "x"}, "", "tarnix: -m 1:=" + dos + ": not of the form X:=DIR\n", 2},
      {{"-m", "C:=", "x"}, "", "tarnix: -m C:=: not of the form X:=DIR\n", 2},
      {{"-m", "C:=" + dos, "-m", "c:=" + root, "x"}, "",
       "tarnix: -m c:=" + shown(root) + ": drive c: given twice\n", 2},
      {{"-m", "\x1b[2J:=x", "x"}, "", "tarnix: -m ?[2J:=x: not of the form X:=DIR\n", 2},
      {{"-c"}, "", "tarnix: -c needs a listing\n", 2},
      {{"-m", "C:=" + dos, "-c"}, "", "tarnix: -c needs a listing\n", 2},
      {{"-s", "-c", "x"}, "", "tarnix: -s and -c cannot be given together\n", 2},
      {{"-c", "-m", "C:=" + dos, "-s"}, "", "tarnix: -s and -c cannot be given together\n", 2},
      {{"-s", "-m", "C:=" + dos}, "", usage, 0},
      {{"--quiet", "-c"}, "", "tarnix: -c needs a listing\n", 2},
      // In the options' place, "--" and more is an option or refused.
      {{"--check", "games.lst"}, "", "tarnix: unknown option --check (-- ends the options)\n", 2},
      {{"-m", "C:=" + dos, "--\x1b[2J"}, "",
       "tarnix: unknown option --?[2J (-- ends the options)\n", 2},
      {{"---"}, "", "tarnix: unknown option --- (-- ends the options)\n", 2},
      // The options of a check go with -c only.
      {{"--quiet", "*.*"}, "", "tarnix: --quiet goes with -c only\n", 2},
      {{"--strict", "--status", "x"}, "", "tarnix: --strict goes with -c only\n", 2},
      {{"-m", "C:=" + dos, "--ignore-missing"}, "", "tarnix: --ignore-missing goes with -c only\n",
       2},
      // After -- and after the first file specification, nothing is an option;
      // an argument of one "-" and a letter is a file specification. Unless
      // -- came first, one that finds nothing is said to be taken so.
      {{"--", "-m"}, header(root_drive() + "\\") + count_line(0), "", 0},
      {{"--", "--quiet"}, header(root_drive() + "\\") + count_line(0), "", 0},
      {{"x", "--quiet", "--x"}, header(root_drive() + "\\") + header(root_drive() + "\\", false) + header(root_drive() + "\\", false) +
                                     count_line(0),
       "tarnix: --quiet is taken as a file specification: options go before the first file "
       "specification\n"
       "tarnix: --x is taken as a file specification: tarnix has no such option (-- ends the "
       "options)\n", 0},
      {{"-x"}, header(root_drive() + "\\") + count_line(0),
       "tarnix: -x is taken as a file specification: tarnix has no such option (-- ends the "
       "options)\n", 0},
      {{"x", "-m", "y"}, header(root_drive() + "\\") + header(root_drive() + "\\", false) + header(root_drive() + "\\", false) +
                              count_line(0),
       "tarnix: -m is taken as a file specification: options go before the first file "
       "specification\n", 0},
      {{"-H"}, header(root_drive() + "\\") + count_line(0),
       "tarnix: -H is taken as a file specification: tarnix has no such option (-- ends the "
       "options)\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    run_result r = run("/", c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
  // A -m value well formed whose drive cannot be mounted is said so, and
  // the run goes on without it. Wine's /dev/null cannot be asked for its
  // attributes, and wine shows no FIFO.
  const struct {
    std::string path, reason;
  } unmountable[] = {
      {root + "/none", "No such file or directory"},
      {root + "/dos/autoexec.bat", "not a FAT volume (truncated boot sector)"},
      {"/dev/null",
       testing_windows() ? "Input/output error" : "not a directory or regular file"},
      {root + "/fifo", "not a directory or regular file"},
  };
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  for (const auto &c : unmountable) {
    if (testing_windows() && c.path == root + "/fifo") continue;
    SCOPED_TRACE(c.path);
    const run_result r = run("/", {"-m", "C:=" + c.path, "C:\\*.*"});
    const run_result expected = unmounted_run("C:=" + shown(c.path), c.reason, {"C:\\*.*"});
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, banner + expected.err);
    EXPECT_EQ(r.status, expected.status);
  }
}

TEST_F(Drives, ADirectoryAsDriveC) {
  SKIP_UNDER_WINE("drive C: is the system's own; every directory is on one of its drives");
  const std::string games = dos + "/games";
  const std::vector<std::string> mount = {"-m", "C:=" + dos};
  const struct {
    std::string cwd;
    std::vector<std::string> specs;
    std::string out;
    int count;
  } cases[] = {
      {root, {"C:\\GAMES\\*.*", "c:/games/space invaders.exe", "\\*.bat"},
       header("C:\\GAMES") + go + space + header("C:/GAMES/", false) + space +
           header("\\", false) + autoexec, 4},
      // The working directory inside the drive is its current directory.
      {games, {"*.*", "..\\*.BAT", "C:*.BAT"},
       header("C:\\GAMES") + go + space + header("..", false) + autoexec +
           header("C:", false) + go, 4},
      // ".." never leaves the root, whatever the text.
      {games, {"..\\..\\..\\*.BAT", "C:\\..\\..\\GAMES\\GO.BAT", "\\..\\OTHER\\*.*"},
       header("..\\..\\..") + autoexec + header("C:\\..\\..\\GAMES", false) + go +
           header("\\..\\OTHER", false), 2},
      // Outside every drive: C: is current at its root.
      {root + "/other", {"*.BAT", "GAMES\\GO.BAT"},
       header(root_drive() + "\\") + autoexec + header("GAMES", false) + go, 2},
      // Drives not given name nothing.
      {games, {"D:*.*", "A:\\*.*"}, header("D:") + header("A:\\", false), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cwd + " " + c.specs[0]);
    std::vector<std::string> args = mount;
    args.insert(args.end(), c.specs.begin(), c.specs.end());
    run_result r = run(c.cwd, args);
    EXPECT_EQ(r.out, c.out + count_line(c.count));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Drives, SeveralDrivesAndTheDeepestIsCurrent) {
  const std::string games = dos + "/games";
  run_result r = run(games, {"-m", "c:=" + dos, "-m", "G:=" + games, "-m", "o:=" + root + "/other",
                             "*.*", "C:*.BAT", "O:*.*", "O:..\\..\\X.TXT", "\\GO.BAT"});
  EXPECT_EQ(r.out, header("G:\\") + go + space + header("C:", false) + autoexec +
                       header("O:", false) +
                       "X        TXT         0  03-05-94   2:07p   FFFF   FFFF\n" +
                       header("O:..\\..", false) +
                       "X        TXT         0  03-05-94   2:07p   FFFF   FFFF\n" +
                       header("\\", false) + go + count_line(6));
  EXPECT_EQ(r.err, banner);
}

// A working directory too deep for its path to be read (past PATH_MAX):
// without options, relative paths and ".." still go where the host says,
// as they always did; with C: given, it lies on no drive, so C: is
// current at its root and nothing outside C: is reached.
TEST_F(Drives, AWorkingDirectoryTooDeepToName) {
  SKIP_UNDER_WINE("wine cannot start in a working directory past its path limit");
  const std::string name(100, 'd');
  std::string script = "cd deep || exit 9; for i in $(seq 49); do mkdir " + name + " && cd -P " +
                       name + " || exit 9; done; printf abc >up.txt; mkdir " + name + " && cd -P " +
                       name + " || exit 9; printf a >secret.txt; exec \"$0\" \"$@\"";
  make_directory(root + "/deep");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"..\\*.*", "*.*"},
       header("..") + "UP       TXT         3" + line_tail("CADB   BE3D") + header("C:.", false) +
           "SECRET   TXT         1" + line_tail("1748   41BC") + count_line(2)},
      {{"-m", "C:=" + dos, "*.BAT", "..\\*.*", "C:*.TXT"},
       header("C:\\") + autoexec + header("..", false) + autoexec + header("C:", false) +
           count_line(2)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"-c", script, tarnix_binary()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_program("/bin/bash", root, args, {"TZ=UTC0", "PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(system(("rm -rf " + root + "/deep/" + name).c_str()), 0);
  }
}

// A -m value whose image is missing, damaged, or a file on a drive that
// could not be mounted is said once, and the run goes on: that drive's
// specifications and check lines fail saying why, every other drive is
// listed or checked, and the status is 1. A -m value that is malformed is
// still refused before anything is done.
TEST_F(Drives, ADriveThatCannotBeMountedFailsItsOwnFilesOnly) {
  write_whole_file(root + "/zeros.img", std::string(64 * 1024, '\0'));
  const std::string floppy = fat_crafted_floppy();
  const fat_layout layout = fat_layout_of(floppy, 0, 12);
  write_whole_file(root + "/cut.img", floppy.substr(0, layout.fat[1] + 100));
  // On G:, a file the listing has; on B:, the good drive, AUTOEXEC.BAT.
  const std::string f_line = file_line("F", "TXT", 3, "03-05-94   2:07p", printed_crc("abc"));
  write_whole_file(root + "/both.lst",
                   header("G:\\") + f_line + header("B:\\", false) + autoexec + count_line(2));
  const std::vector<std::string> good = {"-m", "B:=" + dos};
  struct bad_mount {
    std::string image, reason;  // G:'s value, and why it could not be mounted
    std::string before, before_reason;  // A:'s image, given first and failed too, or ""
  };
  const bad_mount cases[] = {
      {root + "/none.img", "No such file or directory", "", ""},
      {root + "/zeros.img", "not a FAT volume", "", ""},
      {root + "/cut.img", "not a FAT volume (file allocation tables past the end of the image)", "",
       ""},
      {"A:\\X.IMG", "drive A: could not be mounted", root + "/zeros.img", "not a FAT volume"},
  };
  for (const bad_mount &c : cases) {
    SCOPED_TRACE(c.image);
    std::vector<std::string> mounts;
    std::string said = banner;
    if (!c.before.empty()) {
      mounts.insert(mounts.end(), {"-m", "A:=" + c.before});
      said += unmounted_run("A:=" + shown(c.before), c.before_reason, {}).err;
    }
    mounts.insert(mounts.end(), {"-m", "G:=" + c.image});
    mounts.insert(mounts.end(), good.begin(), good.end());
    const std::string mount = "G:=" + shown(c.image);

    std::vector<std::string> args = mounts;
    args.insert(args.end(), {"G:\\*.*", "B:\\*.BAT", "G:\\SUB\\X.TXT"});
    const run_result listed = run(root, args);
    EXPECT_EQ(listed.out, header("G:\\") + header("B:\\", false) + autoexec +
                              header("G:\\SUB", false) + count_line(1));
    EXPECT_EQ(listed.err,
              said + unmounted_run(mount, c.reason, {"G:\\*.*", "G:\\SUB\\X.TXT"}).err);
    EXPECT_EQ(listed.status, 1);

    // A check line on G: fails, and the drive's message at the listing's
    // end says for how many lines.
    args = mounts;
    args.insert(args.end(), {"-c", "both.lst"});
    const run_result checked = run(root, args);
    EXPECT_EQ(checked.out, "G:\\F.TXT: FAILED open or read\nB:\\AUTOEXEC.BAT: OK\n");
    EXPECT_EQ(checked.err, said + unmounted_run(mount, c.reason, {}).err +
                               "tarnix: drive G: could not be mounted: 1 line not checked\n"
                               "tarnix: WARNING: 1 listed file(s) could not be read\n");
    EXPECT_EQ(checked.status, 1);
  }

  // Refused whatever came before: nothing is listed. Without a file
  // specification, the drive not mounted still fails the run.
  const std::string none = "G:=" + root + "/none.img";
  const std::string none_said =
      unmounted_run("G:=" + shown(root + "/none.img"), "No such file or directory", {}).err;
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } refused[] = {
      {{"-m", none, "-m", "G:=" + dos, "B:\\*.*"},
       none_said + "tarnix: -m G:=" + shown(dos) + ": drive G: given twice\n", 2},
      {{"-m", none, "-m", "B=" + dos, "B:\\*.*"},
       none_said + "tarnix: -m B=" + dos + ": not of the form X:=DIR\n", 2},
      {{"-m", none, "-m"}, none_said + "tarnix: -m needs a value X:=DIR\n", 2},
      {{"-m", none, "-m", "B:=" + dos}, none_said + usage, 1},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const run_result r = run(root, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Without options C: is the host's root: the same run as ever.
TEST_F(Drives, WithoutOptionsCIsTheHostsRoot) {
  SKIP_UNDER_WINE("drive C: is the system's own, not /");
  run_result r = run(dos + "/games", {"GO.BAT", "C:" + root + "\\DOS\\*.BAT"});
  EXPECT_EQ(r.out, header(temp_tree_dos_path(root) + "\\DOS\\GAMES") + go +
                       header(upper("C:" + root + "\\DOS"), false) + autoexec + count_line(2));
}

}  // namespace
