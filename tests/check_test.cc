// Checking saved listings with -c, end to end: listings tarnix wrote
// itself, listings from elsewhere, and hostile ones.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

// Arguments as a trace shows them.
std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (const std::string &arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

class Check : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    write_file(root + "/coll/a.txt", "abc", when);
    write_file(root + "/coll/b.dat", "123456789", when);
    write_file(root + "/coll/c.bin", "a", when);
    write_file(root + "/coll/Long Name.txt", "", when);
    write_file(root + "/coll/sub/e.txt", "e", when);
    mount = {"-m", "C:=" + root};
  }

  // A listing tarnix writes of the collection, saved in the tree.
  std::string save_listing(const std::string &name) {
    std::vector<std::string> args = mount;
    args.push_back("C:\\COLL\\*.*");
    args.push_back("C:\\COLL\\SUB\\*.*");
    run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.status, 0);
    return put(name, r.out);
  }

  std::string put(const std::string &name, const std::string &text) {
    write_whole_file(root + "/" + name, text);
    return root + "/" + name;
  }

  run_result check(const std::vector<std::string> &listings) {
    std::vector<std::string> args = mount;
    args.push_back("-c");
    args.insert(args.end(), listings.begin(), listings.end());
    return run_tarnix(root, args);
  }

  std::vector<std::string> mount;
  const time_t when = utc_time(1994, 3, 5, 14, 7);
  const std::string all_ok =
      "C:\\COLL\\A.TXT: OK\nC:\\COLL\\B.DAT: OK\nC:\\COLL\\C.BIN: OK\nC:\\COLL\\LO69E7~1.TXT: OK\n"
      "C:\\COLL\\SUB\\E.TXT: OK\n";
};

TEST_F(Check, WhatTarnixWroteChecksClean) {
  const std::string listing = save_listing("LIST.TXT");
  run_result r = check({listing});
  EXPECT_EQ(r.out, all_ok);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

// One file changed (same size), one removed, one line mangled.
TEST_F(Check, ChangedRemovedAndMangled) {
  const std::string listing = save_listing("LIST.TXT");
  std::string saved = read_whole_file(listing);
  const size_t c_line = saved.find("C        BIN");
  saved.replace(saved.find("1748", c_line), 4, "17G8");
  put("LIST.TXT", saved);
  write_file(root + "/coll/a.txt", "abd", when);
  unlink((root + "/coll/b.dat").c_str());

  run_result r = check({listing});
  EXPECT_EQ(r.out,
            "C:\\COLL\\A.TXT: FAILED\nC:\\COLL\\B.DAT: FAILED open or read\n"
            "C:\\COLL\\LO69E7~1.TXT: OK\nC:\\COLL\\SUB\\E.TXT: OK\n");
  EXPECT_EQ(r.err, banner + "tarnix: C:\\COLL\\B.DAT: no such file or directory\n" +
                       "tarnix: " + listing + ":5: improperly formatted line\n" +
                       "tarnix: WARNING: " + listing +
                       ":12: the count line says 5 file(s), the listing holds 4\n"
                       "tarnix: WARNING: 1 listed file(s) could not be read\n"
                       "tarnix: WARNING: 1 computed check value(s) did NOT match\n"
                       "tarnix: WARNING: 1 line(s) are improperly formatted\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Check, ListingsFromElsewhere) {
  const std::string tail = "  03-05-94   2:07p   ";
  const struct {
    const char *what;
    std::string text, out, err;
    int status;
  } cases[] = {
      // Both streams saved together, CR LF line ends, DOS's end-of-file
      // mark and what follows it; wide columns; a size of "?" is not
      // compared.
      {"a DOS listing",
       "Tarnix version 1.00 (c) someone\r\nDirectory of C:\\COLL\r\n\r\n"
       "A        TXT         3" + tail + "CADB   BE3D  \r\n"
       "B        DAT           9" + tail + "340B   C6D9\r\n"
       "C        BIN         ?  ?\?-?\?-?\?  ?\?:?\??   1748   41BC\r\n"
       "tarnix: error reading file C:\\COLL\\C.BIN\r\n"
       "\r\n\t3 file(s) were tarnixed\r\n\x1a" "garbage after the mark\r\n",
       "C:\\COLL\\A.TXT: OK\nC:\\COLL\\B.DAT: OK\nC:\\COLL\\C.BIN: OK\n", "", 0},
      // Lines before any header are in the current directory; a header
      // that already ends in a separator gets none added.
      {"relative",
       "COLL       1  01-01-80  12:00a   0000   0000\n"
       "Directory of coll/\n\nA        TXT         3" + tail + "CADB   BE3D\n",
       "COLL: FAILED open or read\ncoll/A.TXT: OK\n",
       "tarnix: COLL: not a regular file\ntarnix: WARNING: LISTING: the count line is missing\n"
       "tarnix: WARNING: 1 listed file(s) could not be read\n",
       1},
      // Sizes are compared; check values in either case.
      {"size",
       "Directory of C:\\COLL\n\nA        TXT         4" + tail + "cadb   be3d\n",
       "C:\\COLL\\A.TXT: FAILED\n",
       "tarnix: WARNING: LISTING: the count line is missing\n"
       "tarnix: WARNING: 1 computed check value(s) did NOT match\n",
       1},
      {"no file line", "Directory of C:\\COLL\n\n\n\t0 file(s) were tarnixed\n", "",
       "tarnix: LISTING: no file line found\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    put("LISTING", c.text);
    run_result r = check({"LISTING"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(Check, StandardInputAndListingsThatCannotBeOpened) {
  save_listing("LIST.TXT");
  std::vector<std::string> args = mount;
  args.insert(args.end(), {"-c", "NONE.TXT", "-"});
  run_result r = run_program("/bin/sh", root, {"-c", "exec \"$0\" \"$@\" <LIST.TXT", tarnix_binary(),
                                               args[0], args[1], args[2], args[3], args[4]},
                             {"TZ=UTC0"});
  EXPECT_EQ(r.out, all_ok);
  EXPECT_EQ(r.err, banner + "tarnix: NONE.TXT: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
}

// A listing is outside input: it cannot lead above a drive's root, nor put
// a control character on the terminal, nor overflow anything. A header
// that is improper leaves the lines below it in no directory at all.
TEST_F(Check, HostileListings) {
  mount = {"-m", "C:=" + root + "/coll"};
  write_file(root + "/PASSWD", "", when);  // beside the drive: never reached
  const std::string long_line(10000, 'A');
  const std::string line = "A        TXT         3  03-05-94   2:07p   CADB   BE3D\n";
  put("coll/LISTING",
      "Directory of C:\\..\\..\\..\\..\n\nPASSWD               0  03-05-94   2:07p   FFFF   FFFF\n"
      "Directory of \x1b]2;x\x07\n\n" + line + long_line + "\n" + long_line + line +
      "Directory of \\\n" + line);
  run_result r = run_tarnix(root + "/coll", {mount[0], mount[1], "-c", "LISTING"});
  EXPECT_EQ(r.out, "C:\\..\\..\\..\\..\\PASSWD: FAILED open or read\n\\A.TXT: OK\n");
  EXPECT_EQ(r.err, banner + "tarnix: C:\\..\\..\\..\\..\\PASSWD: no such file or directory\n"
                            "tarnix: LISTING:4: improperly formatted line\n"
                            "tarnix: LISTING:6: improperly formatted line\n"
                            "tarnix: LISTING:7: improperly formatted line\n"
                            "tarnix: LISTING:8: improperly formatted line\n"
                            "tarnix: WARNING: LISTING: the count line is missing\n"
                            "tarnix: WARNING: 1 listed file(s) could not be read\n"
                            "tarnix: WARNING: 4 line(s) are improperly formatted\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

// The ways a user found a short name moving to another file, each made in
// a collection of its own: the listing is made in the collection's
// directory, the tree changed, and the listing checked. Each check says
// what was done to the files the listing names, and nothing else.
TEST_F(Check, ShortNamesStayWithTheirFiles) {
  const std::string games = "My DOS Collection/games";
  const struct {
    const char *what;
    std::vector<std::string> commands;  // run in the story's directory
    bool damaged;
  } stories[] = {
      {"a backup beside the collection, then a file damaged",
       {"cp -r 'My DOS Collection' 'My DOS Cabinet'",
        "printf README > 'My DOS Collection/games/README.TXT'"},
       true},
      {"an empty sibling that sorts first", {"mkdir 'My DOS Cabinet'"}, false},
      {"a name beside another alike in its first six characters",
       {"printf x > 'My DOS Collection/games/a very long aardvark.doc'"}, false},
  };
  int number = 0;
  for (const auto &story : stories) {
    SCOPED_TRACE(story.what);
    const std::string name = "STORY" + std::to_string(++number);
    const std::string dir = root + "/" + name;
    write_file(dir + "/" + games + "/README.TXT", "readme", when);
    write_file(dir + "/" + games + "/Space Invaders.exe", "MZ", when);
    write_file(dir + "/" + games + "/a very long name.doc", "doc", when);
    run_result made = run_tarnix(dir + "/" + games, {"*.*"});
    const std::string shown = dos_root + "\\" + name + "\\MYAC3B~1\\GAMES";
    EXPECT_EQ(made.out.substr(0, made.out.find('\n')), "Directory of " + shown);
    write_whole_file(dir + "/games.lst", made.out);
    for (const std::string &command : story.commands)
      ASSERT_EQ(run_shell("cd " + shell_quoted(dir) + " && " + command), 0) << command;

    run_result r = run_tarnix(dir, {"-c", "games.lst"});
    EXPECT_EQ(r.out, shown + "\\AV700C~1.DOC: OK\n" + shown + "\\README.TXT: " +
                         (story.damaged ? "FAILED" : "OK") + "\n" + shown + "\\SP43CD~1.EXE: OK\n");
    EXPECT_EQ(r.err, banner + (story.damaged
                                   ? "tarnix: WARNING: 1 computed check value(s) did NOT match\n"
                                   : ""));
    EXPECT_EQ(r.status, story.damaged ? 1 : 0);
  }
}

// A made name keeps naming its file when siblings whose host names make the
// same name come and go and take its ~N: the three host names below all
// make GAB5B9 and SAV, each file holding its own number. Each story lists
// its drive, changes it, and checks the listing; what a name names today
// is tried first, then each other file that makes that name, and a line
// passes only on a file of the very bytes listed.
TEST_F(Check, MadeNamesFollowTheirFiles) {
  const std::string a = "Game save 1402.sav", b = "Game save 2000.sav", c = "Game save 4804.sav";
  const std::string ok = ": OK\n", differs = ": FAILED\n", gone = ": FAILED open or read\n";
  const std::string mismatch = "tarnix: WARNING: 1 computed check value(s) did NOT match\n";
  const std::string dir = "My Saved Games 79634";  // MYB909~1, as "My Saved Games" makes too
  using files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char *what;
    files before;
    std::string listed;  // the directory listed, and of the lines below
    std::vector<std::string> commands;
    files after;
    std::vector<std::pair<std::string, std::string>> lines;  // name, result
    std::string err;
    std::string build = {};  // run once the files are written, before each run
  } stories[] = {
      {"a sibling that makes the same name and sorts first",
       {{b, "2000"}}, "C:\\", {}, {{a, "1402"}}, {{"GAB5B9~1.SAV", ok}}, ""},
      {"three alike, the first added", {{b, "2000"}, {c, "4804"}}, "C:\\", {},
       {{a, "1402"}}, {{"GAB5B9~1.SAV", ok}, {"GAB5B9~2.SAV", ok}}, ""},
      {"three alike, the first removed: ~3 is no file's now", {{a, "1402"}, {b, "2000"}, {c, "4804"}},
       "C:\\", {"rm '" + a + "'"}, {},
       {{"GAB5B9~1.SAV", differs}, {"GAB5B9~2.SAV", ok}, {"GAB5B9~3.SAV", ok}}, mismatch},
      {"the file renamed", {{b, "2000"}}, "C:\\", {"mv '" + b + "' 'Game save 2001.sav'"}, {},
       {{"GAB5B9~1.SAV", gone}},
       "tarnix: C:\\GAB5B9~1.SAV: no such file or directory\n"
       "tarnix: WARNING: 1 listed file(s) could not be read\n"},
      {"the file removed and a sibling that makes its name added", {{b, "2000"}}, "C:\\",
       {"rm '" + b + "'"}, {{a, "1402"}}, {{"GAB5B9~1.SAV", differs}}, mismatch},
      {"the file damaged and a sibling that makes its name added", {{b, "2000"}}, "C:\\", {},
       {{b, "2001"}, {a, "1402"}}, {{"GAB5B9~1.SAV", differs}}, mismatch},
      {"a directory whose name a sibling's takes, holding a file of the same name",
       {{dir + "/" + b, "2000"}}, "C:\\MYB909~1\\", {},
       {{"My Saved Games/" + b, "1402"}}, {{"GAB5B9~1.SAV", ok}}, ""},
      {"an archive that gained a sibling that makes the same name",
       {{"S.ZIP", zip_build({{b, "2000"}})}}, "C:\\S.ZIP\\", {},
       {{"S.ZIP", zip_build({{a, "1402"}, {b, "2000"}})}}, {{"GAB5B9~1.SAV", ok}}, ""},
      {"a disc made again with a sibling that makes the same name", {{"cd/" + b, "2000"}},
       "C:\\S.ISO\\", {}, {{"cd/" + a, "1402"}}, {{"GAB5B9~1.SAV", ok}}, "",
       "genisoimage -quiet -iso-level 4 -o S.ISO cd"},
  };
  int number = 0;
  for (const auto &story : stories) {
    SCOPED_TRACE(story.what);
    const std::string here = root + "/STORY" + std::to_string(++number);
    for (const auto &[name, bytes] : story.before) write_file(here + "/" + name, bytes, when);
    const std::string build = "cd " + shell_quoted(here) + " && " + story.build;
    if (!story.build.empty() && run_shell("command -v genisoimage >/dev/null") != 0) {
      GTEST_SKIP() << "no genisoimage";  // the last story
    }
    if (!story.build.empty()) {
      ASSERT_EQ(run_shell(build), 0) << story.build;
    }
    const std::vector<std::string> drive = {"-m", "C:=" + here};
    std::vector<std::string> args = drive;
    args.push_back(story.listed + "*.*");
    const run_result made = run_tarnix(here, args);
    ASSERT_EQ(made.status, 0);
    write_whole_file(root + "/story.lst", made.out);
    for (const std::string &command : story.commands)
      ASSERT_EQ(run_shell("cd " + shell_quoted(here) + " && " + command), 0) << command;
    for (const auto &[name, bytes] : story.after) write_file(here + "/" + name, bytes, when);
    if (!story.build.empty()) {
      ASSERT_EQ(run_shell(build), 0) << story.build;
    }

    args = drive;
    args.insert(args.end(), {"-c", root + "/story.lst"});
    const run_result r = run_tarnix(here, args);
    std::string out;
    for (const auto &[name, result] : story.lines) out += story.listed + name + result;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, banner + story.err);
    EXPECT_EQ(r.status, story.err.empty() ? 0 : 1);
  }
}

// Every way a listed file can fail to be read says why, on standard error
// before its line: the layer's reasons, and the host's. A FIFO, a device
// and links to them are never opened (run under strace, the opens are
// seen).
TEST_F(Check, EveryFailureSaysWhy) {
  SKIP_UNDER_WINE("FIFOs and links to devices look like other files there, and strace cannot watch its opens");
  mkfifo((root + "/fifo").c_str(), 0600);
  symlink("fifo", (root + "/fifolink").c_str());
  symlink("/dev/null", (root + "/nulllink").c_str());
  symlink("nowhere", (root + "/dead").c_str());
  const std::string tail = "         3  03-05-94   2:07p   CADB   BE3D\n";
  put("LISTING", "Directory of C:\\COLL\n\nA        TXT" + tail + "NOPE     TXT" + tail +
                     "Directory of C:\\NODIR\n\nA        TXT" + tail +
                     "Directory of C:\\COLL\\A.TXT\n\nA        TXT" + tail +
                     "Directory of Q:\\\n\nA        TXT" + tail +
                     "Directory of C:\\\n\nCOLL        " + tail + "FIFO        " + tail +
                     "FIFOLINK    " + tail + "NULLLINK    " + tail + "DEAD        " + tail +
                     "Directory of P:\\SELF\n\nMEM         " + tail);
  mount.insert(mount.end(), {"-m", "P:=/proc"});
  const std::string out =
      "C:\\COLL\\A.TXT: OK\n"
      "C:\\COLL\\NOPE.TXT: FAILED open or read\n"
      "C:\\NODIR\\A.TXT: FAILED open or read\n"
      "C:\\COLL\\A.TXT\\A.TXT: FAILED open or read\n"
      "Q:\\A.TXT: FAILED open or read\n"
      "C:\\COLL: FAILED open or read\n"
      "C:\\FIFO: FAILED open or read\n"
      "C:\\FIFOLINK: FAILED open or read\n"
      "C:\\NULLLINK: FAILED open or read\n"
      "C:\\DEAD: FAILED open or read\n"
      "P:\\SELF\\MEM: FAILED open or read\n";
  const std::string err =
      "tarnix: C:\\COLL\\NOPE.TXT: no such file or directory\n"
      "tarnix: C:\\NODIR\\A.TXT: no such file or directory\n"
      "tarnix: C:\\COLL\\A.TXT\\A.TXT: Not a directory\n"
      "tarnix: C:\\COLL: not a regular file\n"
      "tarnix: C:\\FIFO: not a regular file\n"
      "tarnix: C:\\FIFOLINK: not a regular file\n"
      "tarnix: C:\\NULLLINK: not a regular file\n"
      "tarnix: C:\\DEAD: no such file or directory\n"
      "tarnix: P:\\SELF\\MEM: Input/output error\n"
      "tarnix: drive Q: is not given: 1 line not checked\n"
      "tarnix: WARNING: LISTING: the count line is missing\n"
      "tarnix: WARNING: 10 listed file(s) could not be read\n";
  run_result r = check({"LISTING"});
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, banner + err);
  EXPECT_EQ(r.status, 1);

  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  const std::string trace = root + "/trace";
  std::vector<std::string> args = {"-f", "-o", trace, "-e", "trace=open,openat,openat2",
                                   tarnix_binary()};
  args.insert(args.end(), mount.begin(), mount.end());
  args.insert(args.end(), {"-c", "LISTING"});
  r = run_program("/usr/bin/strace", root, args, {"TZ=UTC0", "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(r.out, out);
  const std::string opens = read_whole_file(trace);
  EXPECT_NE(opens.find("\"a.txt\""), std::string::npos) << "the trace shows opens";
  for (const char *never : {"\"fifo\"", "\"fifolink\"", "\"nulllink\"", "/dev/null"})
    EXPECT_EQ(opens.find(never), std::string::npos) << never << " was opened:\n" << opens;
}

// Failures no real disk gives on demand, through the test build's tree in
// memory: each with the host's reason.
TEST_F(Check, FailuresOfAFileSayWhy) {
  SKIP_UNDER_WINE("the fault-injecting build is the Linux one");
  const std::string tail = "         3  03-05-94   2:07p   CADB   BE3D\n";
  put("tree", "tarnix memory tree\nname=open.txt bytes=abc fail=open\n"
              "name=read.txt bytes=abc fail=read\nname=status.txt bytes=abc fail=status\n"
              "name=close.txt bytes=abc fail=close\nname=size.txt bytes=abc size=4\n");
  put("LISTING", "Directory of X:\\\n\nOPEN     TXT" + tail + "READ     TXT" + tail +
                     "STATUS   TXT" + tail + "CLOSE    TXT" + tail + "SIZE     TXT" + tail);
  run_result r = run_program(TARNIX_FAULTS_BINARY, root, {"-m", "X:=" + root + "/tree", "-c",
                                                          "LISTING"}, {"TZ=UTC0"});
  EXPECT_EQ(r.out, "X:\\OPEN.TXT: FAILED open or read\nX:\\READ.TXT: FAILED open or read\n"
                   "X:\\STATUS.TXT: FAILED open or read\nX:\\CLOSE.TXT: FAILED open or read\n"
                   "X:\\SIZE.TXT: FAILED open or read\n");
  EXPECT_EQ(r.err, banner + "tarnix: X:\\OPEN.TXT: Permission denied\n"
                            "tarnix: X:\\READ.TXT: Input/output error\n"
                            "tarnix: X:\\STATUS.TXT: Input/output error\n"
                            "tarnix: X:\\CLOSE.TXT: Input/output error\n"
                            "tarnix: X:\\SIZE.TXT: changed while it was read\n"
                            "tarnix: WARNING: LISTING: the count line is missing\n"
                            "tarnix: WARNING: 5 listed file(s) could not be read\n");
  EXPECT_EQ(r.status, 1);
}

// The options that go with -c, alone and together, on listings that hold
// every kind of line: what each writes, and the exit status it gives.
TEST_F(Check, CheckOptions) {
  const std::string tail = "  03-05-94   2:07p   ";
  const std::string ok = "A        TXT         3" + tail + "CADB   BE3D\n";
  const std::string bad = "B        DAT         9" + tail + "0000   0000\n";
  const std::string gone = "GONE     TXT         3" + tail + "CADB   BE3D\n";
  const std::string improper = "A        TXT         3" + tail + "CADB\n";
  const std::string header_line = "Directory of C:\\COLL\n\n";
  put("MIXED", header_line + ok + bad + gone + improper + "\n\t2 file(s) were tarnixed\n");
  put("CLEAN", header_line + ok + improper + "\n\t1 file(s) were tarnixed\n");
  put("COUNTED", header_line + ok + "\n\t2 file(s) were tarnixed\n");
  put("GONE", header_line + gone + "Directory of C:\\NODIR\n\n" + gone);
  const std::string reason = "tarnix: C:\\COLL\\GONE.TXT: no such file or directory\n";
  const std::string gone_uncounted = "tarnix: WARNING: GONE: the count line is missing\n";
  const std::string improper_at = "tarnix: MIXED:6: improperly formatted line\n";
  const std::string count_warning =
      "tarnix: WARNING: MIXED:8: the count line says 2 file(s), the listing holds 3\n";
  const std::string warnings = "tarnix: WARNING: 1 listed file(s) could not be read\n"
                               "tarnix: WARNING: 1 computed check value(s) did NOT match\n"
                               "tarnix: WARNING: 1 line(s) are improperly formatted\n";
  const std::string results = "C:\\COLL\\A.TXT: OK\nC:\\COLL\\B.DAT: FAILED\n";
  const struct {
    std::vector<std::string> options, listings;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, {"MIXED"}, results + "C:\\COLL\\GONE.TXT: FAILED open or read\n",
       reason + improper_at + count_warning + warnings, 1},
      {{"--quiet"}, {"MIXED"},
       "C:\\COLL\\B.DAT: FAILED\nC:\\COLL\\GONE.TXT: FAILED open or read\n",
       reason + improper_at + count_warning + warnings, 1},
      // Nothing at all, the banner included.
      {{"--status"}, {"MIXED"}, "", "", 1},
      {{"--ignore-missing"}, {"MIXED"}, results,
       improper_at + count_warning +
           "tarnix: WARNING: 1 computed check value(s) did NOT match\n"
           "tarnix: WARNING: 1 line(s) are improperly formatted\n",
       1},
      {{"--ignore-missing", "--quiet", "--status"}, {"MIXED"}, "", "", 1},
      // An improper line, or a count that disagrees, fails only a strict check.
      {{}, {"CLEAN"}, "C:\\COLL\\A.TXT: OK\n",
       "tarnix: CLEAN:4: improperly formatted line\n"
       "tarnix: WARNING: 1 line(s) are improperly formatted\n",
       0},
      {{"--strict"}, {"CLEAN"}, "C:\\COLL\\A.TXT: OK\n",
       "tarnix: CLEAN:4: improperly formatted line\n"
       "tarnix: WARNING: 1 line(s) are improperly formatted\n",
       1},
      {{}, {"COUNTED"}, "C:\\COLL\\A.TXT: OK\n",
       "tarnix: WARNING: COUNTED:5: the count line says 2 file(s), the listing holds 1\n", 0},
      {{"--strict", "--quiet"}, {"COUNTED"}, "",
       "tarnix: WARNING: COUNTED:5: the count line says 2 file(s), the listing holds 1\n", 1},
      {{"--strict", "--status"}, {"COUNTED"}, "", "", 1},
      // Nothing checked at all: said per listing, and a failure.
      {{"--ignore-missing"}, {"GONE", "COUNTED"}, "C:\\COLL\\A.TXT: OK\n",
       gone_uncounted + "tarnix: GONE: no file was verified\n"
       "tarnix: WARNING: COUNTED:5: the count line says 2 file(s), the listing holds 1\n",
       1},
      {{"--ignore-missing"}, {"COUNTED"}, "C:\\COLL\\A.TXT: OK\n",
       "tarnix: WARNING: COUNTED:5: the count line says 2 file(s), the listing holds 1\n", 0},
      {{}, {"GONE"}, "C:\\COLL\\GONE.TXT: FAILED open or read\nC:\\NODIR\\GONE.TXT: FAILED open or read\n",
       reason + "tarnix: C:\\NODIR\\GONE.TXT: no such file or directory\n" + gone_uncounted +
           "tarnix: WARNING: 2 listed file(s) could not be read\n",
       1},
      // A listing that cannot be opened still gives 2.
      {{"--ignore-missing", "--strict"}, {"NONE", "COUNTED"}, "C:\\COLL\\A.TXT: OK\n",
       "tarnix: NONE: No such file or directory\n"
       "tarnix: WARNING: COUNTED:5: the count line says 2 file(s), the listing holds 1\n",
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(joined(c.options) + " " + c.listings[0]);
    std::vector<std::string> args = mount;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("-c");
    args.insert(args.end(), c.listings.begin(), c.listings.end());
    run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.out, c.out);
    const bool silent = std::count(c.options.begin(), c.options.end(), "--status") != 0;
    EXPECT_EQ(r.err, (silent ? "" : banner) + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// A listing that lost its count line, as one cut off at a line boundary
// has: checked, with a warning; a strict check fails it. Whole, or with
// a count that only follows another listing's, nothing is said.
TEST_F(Check, CountLineMissing) {
  const std::string whole = read_whole_file(save_listing("LIST.TXT"));
  const std::string cut = whole.substr(0, whole.rfind("\n\t") + 1);
  const std::string warned = "tarnix: WARNING: LISTING: the count line is missing\n";
  const struct {
    const char *what;
    std::string text;
    bool strict;
    std::string err;
    int status;
  } cases[] = {
      {"whole", whole, true, "", 0},
      {"cut before the count", cut, false, warned, 0},
      {"cut, strict", cut, true, warned, 1},
      {"cut before the blank line too", cut.substr(0, cut.size() - 1), true, warned, 1},
      // Another run's header after the count: its count is owed.
      {"a second listing's header alone", whole + header("C:\\COLL\\SUB"), true, warned, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    put("LISTING", c.text);
    std::vector<std::string> options;
    if (c.strict) options.push_back("--strict");
    options.push_back("LISTING");
    run_result r = check(options);
    EXPECT_EQ(r.out, all_ok);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Lines that begin with '#' are comments, in every mode; but a file whose
// name begins with '#' has its line in tarnix's columns, and is checked.
TEST_F(Check, Comments) {
  write_file(root + "/coll/#1.txt", "abc", when);
  std::vector<std::string> args = mount;
  args.push_back("C:\\COLL\\*.*");
  const std::string listing = run_tarnix(root, args).out;
  const size_t first = listing.find("#1       TXT         3");
  ASSERT_NE(first, std::string::npos) << listing;
  const size_t a_line = listing.find("A        TXT");
  std::string text = "# made on the first of March\n#\n" + listing;
  // A line commented out: it names A.TXT again, with another value.
  std::string commented = listing.substr(a_line, listing.find('\n', a_line) - a_line + 1);
  commented.replace(commented.find("CADB"), 4, "0000");
  text.insert(text.find("B        DAT"), "#" + commented);
  put("LISTING", text);
  const std::string results =
      "C:\\COLL\\#1.TXT: OK\n" + all_ok.substr(0, all_ok.rfind("C:\\COLL\\SUB"));
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {{{}, results}, {{"--strict"}, results}, {{"--strict", "--quiet"}, ""}};
  for (const auto &c : cases) {
    std::vector<std::string> listings = c.options;
    listings.push_back("LISTING");
    SCOPED_TRACE(listings[0]);
    run_result r = check(listings);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

// --status writes nothing on either stream, whatever fails and however
// many options come before it; a refused command line still says why.
TEST_F(Check, StatusIsSilent) {
  const std::string listing = save_listing("LIST.TXT");
  std::string text = read_whole_file(listing);
  text.replace(text.find("CADB"), 4, "0000");  // A.TXT no longer matches
  put("BAD.TXT", "Directory of G:\\\n\nA        TXT         3  03-05-94   2:07p   CADB   BE3D\n"
                 "improper\n" + text + "Directory of C:\\COLL\n");
  const std::string none = "G:=" + root + "/none.img";
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"--status", "-c", "LIST.TXT"}, "", 0},
      {{"--quiet", "--status", "--strict", "-c", "BAD.TXT", "NONE.TXT"}, "", 2},
      {{"-m", "H:=" + root + "/none.img", "--status", "--progress", "-c", "BAD.TXT"}, "", 1},
      {{"--status", "-s", "-c", "LIST.TXT"},
       banner + "tarnix: -s and -c cannot be given together\n", 2},
      {{"--status", "LIST.TXT"}, banner + "tarnix: --status goes with -c only\n", 2},
      {{"--status", "-m", "G=x", "-c", "LIST.TXT"},
       banner + "tarnix: -m G=x: not of the form X:=DIR\n", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = mount;
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// The lines on a drive the run does not have each fail, and the drive is
// told once, when the listing ends and its count is known, in the order
// the drives were first met.
TEST_F(Check, DriveNotGiven) {
  const std::string line = "A        TXT         3  03-05-94   2:07p   CADB   BE3D\n";
  const std::string two = line + "B        DAT         9  03-05-94   2:07p   340B   C6D9\n";
  put("LISTING", "Directory of H:\\GAMES\n\n" + two + "Directory of C:\\COLL\n\n" + line +
                     "Directory of G:\n\n" + two + "Directory of h:\\\n\n" + two +
                     "\n\t7 file(s) were tarnixed\n");
  put("ONE", "Directory of G:\\\n\n" + line + "\n\t1 file(s) were tarnixed\n");
  // Not there is not missing: --ignore-missing changes nothing.
  for (const std::vector<std::string> &listings :
       {std::vector<std::string>{"LISTING", "ONE"}, {"--ignore-missing", "LISTING", "ONE"}}) {
    SCOPED_TRACE(listings[0]);
    run_result r = check(listings);
    EXPECT_EQ(r.out, "H:\\GAMES\\A.TXT: FAILED open or read\nH:\\GAMES\\B.DAT: FAILED open or read\n"
                     "C:\\COLL\\A.TXT: OK\nG:A.TXT: FAILED open or read\nG:B.DAT: FAILED open or read\n"
                     "h:\\A.TXT: FAILED open or read\nh:\\B.DAT: FAILED open or read\n"
                     "G:\\A.TXT: FAILED open or read\n");
    EXPECT_EQ(r.err, banner + "tarnix: drive H: is not given: 4 lines not checked\n"
                              "tarnix: drive G: is not given: 2 lines not checked\n"
                              "tarnix: drive G: is not given: 1 line not checked\n"
                              "tarnix: WARNING: 7 listed file(s) could not be read\n");
    EXPECT_EQ(r.status, 1);
  }
}

// --new: each file of a directory the listing has a header for that none
// of its lines name is NEW, after the listing's results, directory by
// directory in the order first named and in the search's order; files
// of a directory without a header, and directories, are not. Two headers
// of one directory, however written, name the files of both.
TEST_F(Check, NewFiles) {
  const std::string listing = save_listing("LIST.TXT");
  std::vector<std::string> args = mount;
  args.insert(args.end(), {"C:\\COLL\\*.TXT", "C:\\COLL\\SUB\\*.*"});
  put("TXT.LST", run_tarnix(root, args).out + "Directory of c:/coll/\n\n"
                 "C        BIN         1  03-05-94   2:07p   1748   41BC\n");
  write_file(root + "/coll/new.txt", "new", when);
  write_file(root + "/coll/sub/0.txt", "0", when);
  write_file(root + "/coll/newdir/x.txt", "x", when);
  const std::string all_new = "C:\\COLL\\NEW.TXT: NEW\nC:\\COLL\\SUB\\0.TXT: NEW\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"LIST.TXT"}, all_ok, 0},
      {{"--new", "LIST.TXT"}, all_ok + all_new, 1},
      {{"--new", "--quiet", "LIST.TXT"}, all_new, 1},
      {{"--new", "--status", "LIST.TXT"}, "", 1},
      // B.DAT is in neither header's lines.
      {{"--new", "--quiet", "TXT.LST"},
       "C:\\COLL\\B.DAT: NEW\nC:\\COLL\\NEW.TXT: NEW\nC:\\COLL\\SUB\\0.TXT: NEW\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = check(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
  // Nothing new, and a listing saved in a directory it lists is not NEW
  // itself, as a listing run does not list it.
  unlink((root + "/coll/new.txt").c_str());
  unlink((root + "/coll/sub/0.txt").c_str());
  put("coll/in.lst", read_whole_file(listing));
  for (const char *saved : {"LIST.TXT", "coll/in.lst"}) {
    SCOPED_TRACE(saved);
    run_result r = check({"--new", saved});
    EXPECT_EQ(r.out, all_ok + (saved == std::string("LIST.TXT") ? "C:\\COLL\\IN.LST: NEW\n" : ""));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, saved == std::string("LIST.TXT") ? 1 : 0);
  }
}

// A made name that moved to a newcomer: the line still stands for its own
// file, under the name it has now, and the newcomer that holds the listed
// name is the NEW one.
TEST_F(Check, NewFilesFollowMadeNames) {
  write_file(root + "/saves/Game save 2000.sav", "two thousand", when);
  const std::vector<std::string> drive = {"-m", "C:=" + root + "/saves"};
  std::vector<std::string> args = drive;
  args.push_back("C:\\*.*");
  const run_result made = run_tarnix(root, args);
  ASSERT_NE(made.out.find("GAB5B9~1 SAV"), std::string::npos) << made.out;
  put("SAVES.LST", made.out);
  write_file(root + "/saves/Game save 1402.sav", "fourteen", when);
  args = drive;
  args.insert(args.end(), {"-c", "--new", root + "/SAVES.LST"});
  const run_result r = run_tarnix(root, args);
  EXPECT_EQ(r.out, "C:\\GAB5B9~1.SAV: OK\nC:\\GAB5B9~1.SAV: NEW\n");
  EXPECT_EQ(r.status, 1);
}

// A descriptor among 0, 1 and 2 that is closed at start is opened on
// /dev/null, so that no file tarnix opens takes its place: not the image
// nor the directory of a drive, read as standard input; not a listed
// file, written to as output.
TEST_F(Check, ClosedStandardDescriptors) {
  SKIP_UNDER_WINE("wine opens closed standard descriptors itself");
  save_listing("LIST.TXT");
  // Each mount opens a descriptor first thing: a directory's, an image's.
  std::vector<std::vector<std::string>> mounts = {mount};
  if (fat_tools_present()) {
    const fat_image image{&fat_image_kinds[0], root + "/f12.img"};
    ASSERT_EQ(fat_image_make(image, "TARNIXVOL"), 0);
    ASSERT_EQ(fat_image_put_files(image, "", {{"A.TXT", "abc", when}}), 0);
    mounts.push_back({"-m", "A:=" + image.path, mount[0], mount[1]});
  }
  const std::string listed = header("C:\\COLL") + "A        TXT         3  03-05-94   2:07p   CADB   BE3D\n";
  const struct {
    const char *what;
    std::vector<int> closed;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {"no standard input", {0}, {"-c", "-"}, "", banner + "tarnix: -: no file line found\n", 1},
      {"no standard output", {1}, {"C:\\COLL\\A.TXT"}, "",
       banner + "tarnix: error writing standard output\n", 1},
      {"no standard output to check into", {1}, {"-c", "LIST.TXT"}, "",
       banner + "tarnix: error writing standard output\n", 1},
      {"no standard error", {2}, {"C:\\COLL\\A.TXT"}, listed + count_line(1), "", 0},
      {"no standard error to check with", {2}, {"-c", "LIST.TXT"}, all_ok, "", 0},
      {"none at all", {0, 1, 2}, {"-c", "-"}, "", "", 1},
  };
  for (const std::vector<std::string> &drives : mounts) {
    for (const auto &c : cases) {
      SCOPED_TRACE(drives[1].substr(0, 2) + " " + c.what);
      std::vector<std::string> args = drives;
      args.insert(args.end(), c.args.begin(), c.args.end());
      run_result r = run_program(tarnix_binary(), root, args, {"TZ=UTC0"}, nullptr, c.closed);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.status);
    }
  }
}

}  // namespace
