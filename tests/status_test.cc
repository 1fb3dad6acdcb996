// End to end: the exit status of a listing run, the hints for arguments
// that were most likely meant otherwise, and tree listings that check
// from wherever their tree is.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "zip_fixtures.h"

namespace {

const time_t when = utc_time(2001, 2, 3, 4, 5);

class Status : public TreeTest {};

// 1 when anything named could not be opened or read: a file, a directory
// the walk meets, an archive it would enter, a drive -m gives; 0 when all
// was read, nothing matching included (the listing's own file, left out,
// is no failure either: Tarnix.AListingNeverListsItself); 2 for a command
// line refused. The listing is the same either way.
TEST_F(Status, ListingRunsSayWhetherAllWasRead) {
  write_file(root + "/good/a.txt", "abc", when);
  write_file(root + "/good/sub/b.txt", "", when);
  make_directory(root + "/dead");
  symlink("nowhere", (root + "/dead/x.txt").c_str());
  zip_fixture_entry bad_crc{"BAD.TXT", "abc"};
  bad_crc.bad_crc = true;
  write_file(root + "/bad.zip", zip_build({bad_crc}), when);
  // Cut inside the first entry: a ZIP by its signature, with no end.
  write_file(root + "/arch/cut.zip", zip_build({{"X.TXT", "x"}}).substr(0, 40), when);
  const std::string a = "A        TXT         3  02-03-01   4:05a   CADB   BE3D\n";
  const std::string b = "B        TXT         0  02-03-01   4:05a   FFFF   FFFF\n";
  const std::string bad_line = "BAD      TXT         3  03-05-94   2:07p   CADB   BE3D\n";
  const std::string cut_line =
      "CUT      ZIP        40  02-03-01   4:05a   " +
      printed_crc(zip_build({{"X.TXT", "x"}}).substr(0, 40)) + "\n";
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string out, err;
    int status;
    bool host_only = false;  // a dangling link is no file under wine
  } cases[] = {
      {"all read", {"-s", "good\\*.*"},
       header("GOOD") + a + header("GOOD\\SUB", false) + b + count_line(2), "", 0},
      {"nothing matches", {"good\\*.none", "nodir\\*.*"},
       header("GOOD") + header("NODIR", false) + count_line(0), "", 0},
      {"a file that does not open", {"dead\\*.*", "good\\a.txt"},
       header("DEAD") + header("GOOD", false) + a + count_line(1),
       "tarnix: error opening file DEAD\\X.TXT\n", 1, true},
      {"a file that does not read whole", {"-m", "Z:=bad.zip", "Z:\\*.*"},
       header("Z:\\") + bad_line + count_line(1),
       "tarnix: error reading file Z:\\BAD.TXT\n"
       "tarnix: Z:\\BAD.TXT: stored CRC-32 is 352441C3, the data gives 352441C2\n", 1},
      {"an archive that cannot be entered", {"-a", "-s", "arch\\*.*"},
       header("ARCH") + cut_line + count_line(1),
       "tarnix: ARCH\\CUT.ZIP: not read as a directory: damaged archive (no end of central "
       "directory record)\n",
       1},
      // Named in a path: it lists nothing, and says why.
      {"a path through an archive that cannot be entered", {"arch\\cut.zip\\*.*"},
       header("ARCH\\CUT.ZIP") + count_line(0),
       "tarnix: ARCH\\CUT.ZIP\\*.*: damaged archive (no end of central directory record)\n", 1},
      // A plain file names no directory: nothing is there, as for nodir.
      {"a path through a plain file", {"good\\a.txt\\*.*"}, header("GOOD\\A.TXT") + count_line(0),
       "", 0},
      {"a drive not mounted", {"-m", "A:=none.img", "good\\*.*"}, header("GOOD") + a + count_line(1),
       "tarnix: -m A:=none.img: No such file or directory\n", 1},
      {"a command line refused", {"-m"}, "", "tarnix: -m needs a value X:=DIR\n", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.host_only && testing_windows()) continue;
    run_result r = run_tarnix(root, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// What a user most likely meant as an option, or as a directory's files,
// draws a hint on standard error; the listing and the status stay as they
// were. Only a file specification that finds nothing draws one.
TEST_F(Status, HintsForArgumentsMeantOtherwise) {
  write_file(root + "/host/docs/a.txt", "abc", when);
  write_file(root + "/-x", "", when);
  ASSERT_EQ(run_shell("mkfs.fat -C " + shell_quoted(root + "/f.img") + " 1440 >/dev/null"), 0);
  const std::string here = header(dos_root);
  const std::string taken = " is taken as a file specification: ";
  const std::string no_option = "tarnix has no such option (-- ends the options)\n";
  const std::string before_first = "options go before the first file specification\n";
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      // Unknown, then known after the first: each its own reason.
      {{"-q", "-c", "x.lst"}, here + header(dos_root, false) + header(dos_root, false) +
                                  count_line(0),
       "tarnix: -q" + taken + no_option + "tarnix: -c" + taken + before_first},
      {{"A:\\*.*", "-m", "A:=f.img"}, header("A:\\") + header(dos_root, false) + header("A:", false) + count_line(0),
       "tarnix: -m" + taken + before_first},
      // After --, or when something of that name is found, nothing is said.
      {{"--", "-q", "-c"}, here + header(dos_root, false) + count_line(0), ""},
      {{"-x"}, here + "-X                   0  02-03-01   4:05a   FFFF   FFFF\n" + count_line(1),
       ""},
      // A directory named, on the host or a drive's root, with -s or not.
      {{"-s", "host"},
       here + header(dos_root + "\\HOST", false) + header(dos_root + "\\HOST\\DOCS", false) +
           count_line(0),
       "tarnix: HOST names a directory: HOST\\*.* lists its files\n"},
      {{"host/docs/"}, header("HOST/DOCS/") + count_line(0),
       "tarnix: HOST/DOCS/ names a directory: HOST/DOCS/*.* lists its files\n"},
      {{"-m", "A:=f.img", "-s", "A:"}, header("A:") + count_line(0),
       "tarnix: A: names a directory: A:*.* lists its files\n"},
      // Only a directory draws it, not a name that is nothing.
      {{"host\\none"}, header("HOST") + count_line(0), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    run_result r = run_tarnix(root, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, 0);
  }
}

// A tree listed with -s from inside it names every directory from the
// first header on: a copy moved elsewhere and checked from its own folder
// fails whole, rather than checking the copy's subdirectories against
// the original's top; listed as -m C:=. C:\*.*, it checks wherever it is.
// A listing whose lower headers are relative still checks as before.
TEST_F(Status, TreeListingsCheckWhereTheyWereMade) {
  write_file(root + "/host/top.txt", "abc", when);
  write_file(root + "/host/docs/d.txt", "", when);
  const std::string saved = root + "/saved.lst", mounted = root + "/mounted.lst";
  ASSERT_EQ(run_tarnix(root + "/host", {"-s", "*.*"}, "UTC0", saved.c_str()).status, 0);
  ASSERT_EQ(run_tarnix(root + "/host", {"-m", "C:=.", "-s", "C:\\*.*"}, "UTC0", mounted.c_str())
                .status,
            0);
  const std::string host = dos_root + "\\HOST";
  EXPECT_EQ(read_listing(saved),
            header(host) + "TOP      TXT         3  02-03-01   4:05a   CADB   BE3D\n" +
                header(host + "\\DOCS", false) +
                "D        TXT         0  02-03-01   4:05a   FFFF   FFFF\n" + count_line(2));
  ASSERT_EQ(rename((root + "/host").c_str(), (root + "/copy").c_str()), 0);

  run_result r = run_tarnix(root + "/copy", {"-c", saved});
  EXPECT_EQ(r.out, host + "\\TOP.TXT: FAILED open or read\n" + host +
                       "\\DOCS\\D.TXT: FAILED open or read\n");
  EXPECT_EQ(r.status, 1);
  r = run_tarnix(root + "/copy", {"-m", "C:=.", "-c", mounted});
  EXPECT_EQ(r.out, "C:\\TOP.TXT: OK\nC:\\DOCS\\D.TXT: OK\n");
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);

  // As lists made before wrote them: lower headers relative to the
  // directory the check runs in.
  write_whole_file(saved, header(dos_root + "\\ELSEWHERE") + header("DOCS", false) +
                              "D        TXT         0  02-03-01   4:05a   FFFF   FFFF\n" +
                              count_line(1));
  r = run_tarnix(root + "/copy", {"-c", saved});
  EXPECT_EQ(r.out, "DOCS\\D.TXT: OK\n");
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
