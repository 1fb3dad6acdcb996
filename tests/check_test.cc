// Checking saved listings with -c, end to end: listings tarnix wrote
// itself, listings from elsewhere, and hostile ones.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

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
       "tarnix: COLL: not a regular file\ntarnix: WARNING: 1 listed file(s) could not be read\n", 1},
      // Sizes are compared; check values in either case.
      {"size",
       "Directory of C:\\COLL\n\nA        TXT         4" + tail + "cadb   be3d\n",
       "C:\\COLL\\A.TXT: FAILED\n", "tarnix: WARNING: 1 computed check value(s) did NOT match\n",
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
  run_result r = run_program("/bin/sh", root, {"-c", "exec \"$0\" \"$@\" <LIST.TXT", TARNIX_BINARY,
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
                            "tarnix: WARNING: 1 listed file(s) could not be read\n"
                            "tarnix: WARNING: 4 line(s) are improperly formatted\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
