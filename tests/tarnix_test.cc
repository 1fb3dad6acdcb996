// End to end: the built binary on real temporary trees, standard output
// and standard error compared exactly.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class Tarnix : public TreeTest {
 protected:
  // Runs in the tree's root and expects only the banner, then hints, on
  // standard error.
  void expect_listing(const std::vector<std::string> &args, const std::string &out,
                      const char *tz = "UTC0", const std::string &hints = "") {
    run_result r = run_tarnix(root, args, tz);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, banner + hints);
    EXPECT_EQ(r.status, 0);
  }

  // Empty files named and stamped as given, each expected with its stamp
  // as shown, listed in the time zone tz.
  struct stamp_case {
    const char *name;
    time_t when;
    const char *shown;
  };
  void expect_stamps(const std::vector<stamp_case> &cases, const char *tz) {
    std::string lines;
    for (const stamp_case &c : cases) {
      write_file(root + "/" + c.name, "", c.when);
      lines += std::string(c.name) + "                    0  " + c.shown + "   FFFF   FFFF\n";
    }
    expect_listing({"*"}, header(dos_root) + lines + count_line(static_cast<int>(cases.size())),
                   tz);
  }

  const time_t t2000 = utc_time(2000, 1, 2, 3, 4);
};

TEST_F(Tarnix, WorkedExample) {
  write_file(root + "/test/abc.txt", "abc", utc_time(1994, 3, 5, 14, 7));
  write_file(root + "/test/EMPTY.DAT", "", utc_time(1993, 12, 31, 0, 5));
  const std::string drive = testing_windows() ? "z:" : "c:";
  expect_listing({drive + root + "\\test\\*.*"},
                 header(upper(drive + root + "\\test")) +
                     "ABC      TXT         3  03-05-94   2:07p   CADB   BE3D\n"
                     "EMPTY    DAT         0  12-31-93  12:05a   FFFF   FFFF\n" +
                     count_line(2));
}

TEST_F(Tarnix, Usage) {
  const std::vector<std::string> asks[] = {{}, {"-h"}, {"-h", "*.*", "x"}};
  for (const auto &args : asks) {
    run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, banner + usage);
    EXPECT_EQ(r.status, 0);
  }
  // Only a first, lower-case -h asks for it; anything else is a file specification.
  expect_listing({"-H"}, header(dos_root) + count_line(0), "UTC0",
                 "tarnix: -H is taken as a file specification: tarnix has no such option (-- "
                 "ends the options)\n");
  expect_listing({"*.NONE", "-h"}, header(dos_root) + header(dos_root, false) + count_line(0),
                 "UTC0",
                 "tarnix: -h is taken as a file specification: -h is an option only as the "
                 "first argument\n");
}

TEST_F(Tarnix, Hours) {
  const struct {
    int hour, minute;
    const char *shown;
  } cases[] = {{0, 15, "12:15a"}, {9, 5, " 9:05a"},  {10, 0, "10:00a"},
               {12, 0, "12:00p"}, {13, 45, " 1:45p"}, {23, 59, "11:59p"}};
  std::string lines;
  for (int i = 0; i < 6; ++i) {
    const std::string name(1, static_cast<char>('0' + i));
    write_file(root + "/" + name, "", utc_time(2001, 2, 3, cases[i].hour, cases[i].minute));
    lines.append(name).append("                    0  02-03-01  ");
    lines.append(cases[i].shown).append("   FFFF   FFFF\n");
  }
  expect_listing({"*"}, header(dos_root) + lines + count_line(6));
}

TEST_F(Tarnix, SeveralSpecificationsShareOneCount) {
  write_file(root + "/a.txt", "a", t2000);
  write_file(root + "/b.dat", "123456789", t2000);
  expect_listing({"*.txt", "nothing.*", "*.DAT"},
                 header(dos_root) + "A        TXT         1  01-02-00   3:04a   1748   41BC\n" +
                     header(dos_root, false) + header(dos_root, false) +
                     "B        DAT         9  01-02-00   3:04a   340B   C6D9\n" + count_line(2));
}

TEST_F(Tarnix, Drives) {
  SKIP_UNDER_WINE("drive C: is the system's own, not /");
  write_file(root + "/x.txt", "a", t2000);
  const std::string line = "X        TXT         1  01-02-00   3:04a   1748   41BC\n";
  expect_listing({"C:*.*", "c:x.txt", "A:*.*", "b:\\*.*", "C:"},
                 header("C:") + line + header("C:", false) + line + header("A:", false) +
                     header("B:\\", false) + header("C:", false) + count_line(2),
                 "UTC0", "tarnix: C: names a directory: C:*.* lists its files\n");
}

TEST_F(Tarnix, DirectoryNamedWithoutPattern) {
  write_file(root + "/dos/format.com", "a", t2000);
  // Each is said to name a directory, with what lists its files.
  const std::string dos = upper(root) + "\\DOS";
  expect_listing({root + "\\dos", root + "\\dos\\", "\\", root + "\\dos\\.."},
                 header(upper(root)) + header(dos, false) + header("\\", false) +
                     header(dos + "\\..", false) + count_line(0),
                 "UTC0",
                 "tarnix: " + dos + " names a directory: " + dos + "\\*.* lists its files\n" +
                     "tarnix: " + dos + "\\ names a directory: " + dos + "\\*.* lists its files\n" +
                     "tarnix: \\ names a directory: \\*.* lists its files\n" + "tarnix: " + dos +
                     "\\.. names a directory: " + dos + "\\..\\*.* lists its files\n");
}

TEST_F(Tarnix, WhatIsListed) {
  SKIP_UNDER_WINE("a FIFO, a dangling link and a link loop look like other files there");
  write_file(root + "/.hidden", "a", t2000);
  write_file(root + "/readonly", "a", t2000);
  chmod((root + "/readonly").c_str(), 0444);
  make_directory(root + "/subdir");
  mkfifo((root + "/fifo").c_str(), 0600);
  symlink("readonly", (root + "/link").c_str());
  symlink("subdir", (root + "/dirlink").c_str());
  symlink("nowhere", (root + "/dangling").c_str());
  symlink("loop", (root + "/loop").c_str());
  run_result r = run_tarnix(root, {"*.*"});
  const std::string line = "             1  01-02-00   3:04a   1748   41BC\n";
  EXPECT_EQ(r.out, header(dos_root) + "HIC48E~1" + line + "LINK    " + line + "READONLY" + line +
                       count_line(3));
  EXPECT_EQ(r.err, banner + "tarnix: error opening file DANGLING\n" +
                       "tarnix: error opening file LOOP\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Tarnix, ShortNames) {
  // A control character and bytes that are no UTF-8 make no Windows name.
  const bool odd_names = !testing_windows();
  for (const char *name : {"longfilename.text", ".profile", "my file.txt", "archive.tar.gz",
                           "readme.txt", "README.TXT", "a\x01" "b", "\x80\xff.t\x1bx"})
    if (odd_names || (strchr(name, '\x01') == nullptr && name[0] != '\x80'))
      write_file(root + "/" + name, "", t2000);
  const std::string tail = "         0  01-02-00   3:04a   FFFF   FFFF\n";
  expect_listing({"*.*", "longfilename.text"},
                 header(dos_root) + "ARA44F~1 GZ " + tail +
                     (odd_names ? "A_F30C~1    " + tail : "") + "LO0970~1 TEX" + tail +
                     "MY0240~1 TXT" + tail + "PR6A1A~1    " + tail + "README   TXT" + tail +
                     "REDDA6~1 TXT" + tail + (odd_names ? "__7E14~1 T_X" + tail : "") +
                     header(dos_root, false) + "LO0970~1 TEX" + tail +
                     count_line(odd_names ? 9 : 7));
}

TEST_F(Tarnix, PathOverTwoHundredCharacters) {
  std::string host = root, typed = root, dos = dos_root;
  // Each level's digits are the high half of its name's check value.
  const char *dos_names[] = {"AD93DC~1", "AD0AD5~1", "AD7DD2~1", "ADE3B6~1", "AD94B1~1", "AD0DB8~1"};
  for (int level = 1; level <= 6; ++level) {
    std::string name = "a directory with a long name, level " + std::to_string(level);
    host += "/" + name;
    typed += "\\" + name;
    dos += std::string("\\") + dos_names[level - 1];
  }
  write_file(host + "/The File.data", "abc", t2000);
  ASSERT_GT(host.size(), 200u);
  const std::string line = "THFD7D~1 DAT         3  01-02-00   3:04a   CADB   BE3D\n";
  expect_listing({typed + "\\*.*", dos + "\\*.d?t"},
                 header(upper(typed)) + line + header(dos, false) + line + count_line(2));
}

// /proc/self/mem is a regular file that cannot be read at its start: a real
// read error. Its time is when the process looked at it.
TEST_F(Tarnix, ReadErrorStillListsTheFile) {
  SKIP_UNDER_WINE("/proc gives no read error through wine");
  const time_t before = time(nullptr);
  run_result r = run_tarnix(root, {"/proc/self/mem"});
  const time_t after = time(nullptr);
  auto expected = [](time_t t) {
    char date[32];
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(date, sizeof date, "%m-%d-%y  %I:%M", &utc);
    if (date[10] == '0') date[10] = ' ';
    return header("/PROC/SELF/") + "MEM                  0  " + date +
           (utc.tm_hour < 12 ? "a" : "p") + "   FFFF   FFFF\n" + count_line(1);
  };
  EXPECT_TRUE(r.out == expected(before) || r.out == expected(after)) << r.out;
  EXPECT_EQ(r.err, banner + "tarnix: error reading file /PROC/SELF/MEM\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Tarnix, DaylightSavingDays) {
  // US Eastern in 2026: summer time begins 8 March at 2:00 and ends
  // 1 November at 2:00, when 1:00 to 2:00 comes twice.
  expect_stamps({{"A", utc_time(2026, 3, 8, 6, 59), "03-08-26   1:59a"},
                 {"B", utc_time(2026, 3, 8, 7, 0), "03-08-26   3:00a"},
                 {"C", utc_time(2026, 11, 1, 5, 30), "11-01-26   1:30a"},
                 {"D", utc_time(2026, 11, 1, 6, 30), "11-01-26   1:30a"},
                 {"E", utc_time(2026, 11, 1, 7, 0), "11-01-26   2:00a"},
                 {"F", utc_time(2026, 7, 4, 16, 0), "07-04-26  12:00p"}},
                "EST5EDT,M3.2.0,M11.1.0");
}

// The clock's and the calendar's edges: midnight and noon on the 12-hour
// clock, the two-digit year across centuries, a time before 1970.
TEST_F(Tarnix, StampEdges) {
  expect_stamps({{"A", utc_time(1969, 12, 31, 23, 59), "12-31-69  11:59p"},
                 {"B", utc_time(1980, 1, 1, 0, 1), "01-01-80  12:01a"},
                 {"C", utc_time(1999, 12, 31, 11, 59), "12-31-99  11:59a"},
                 {"D", utc_time(2000, 1, 1, 0, 0), "01-01-00  12:00a"},
                 {"E", utc_time(2000, 2, 29, 12, 0), "02-29-00  12:00p"},
                 {"F", utc_time(2107, 12, 31, 13, 9), "12-31-07   1:09p"}},
                "UTC0");
}

// Failures no real disk gives on demand, from a tree in memory that the
// test build mounts from its description (tests/fault_seam.cc); the tree
// holds the working directory, so that its drive is current. (A dangling
// link that cannot be opened and /proc/self/mem that cannot be read are
// real, above.) However many of a file's read, status and close fail, it
// draws one message: before its line, or after it when only the close
// failed, which both streams in one place show; and the run's status is 1.
TEST_F(Tarnix, ReadStatusAndCloseFailures) {
  SKIP_UNDER_WINE("the fault-injecting build is the Linux one");
  const std::string a_line = "A        TXT         1  01-02-00   3:04a   1748   41BC\n";
  const std::string b_line = "B        TXT         3  01-02-00   3:04a   CADB   BE3D\n";
  const std::string b_unread = "B        TXT         3  01-02-00   3:04a   FFFF   FFFF\n";
  const std::string error_b = "tarnix: error reading file B.TXT\n";
  const struct {
    std::string failing, faults, line_b, before, after;
  } cases[] = {
      // The status is lost: the line still stands, with its check value,
      // and the file is counted.
      {"b.txt", "fail=status", "B        TXT         ?  ?\?-?\?-?\?  ?\?:?\??   CADB   BE3D\n",
       error_b, ""},
      {"b.txt", "fail=close", b_line, "", error_b},
      {"b.txt", "fail=read", b_unread, error_b, ""},
      {"b.txt", "fail=read fail=close", b_unread, error_b, ""},
      {"b.txt", "fail=read fail=status fail=close",
       "B        TXT         ?  ?\?-?\?-?\?  ?\?:?\??   FFFF   FFFF\n", error_b, ""},
      // A failure of a file never opened changes nothing.
      {"nothing", "fail=close", b_line, "", ""},
  };
  const auto status_of = [](const std::string &failing) { return failing == "nothing" ? 0 : 1; };
  const std::string description = root + "/tree";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failing + " " + c.faults);
    const std::string stamp = " stamp=" + std::to_string(t2000);
    std::string text = "tarnix memory tree\ncurrent\n";
    for (const auto &[name, bytes] : {std::pair{"a.txt", "a"}, {"b.txt", "abc"}, {"nothing", ""}})
      text += "name=" + std::string(name) + " bytes=" + bytes + stamp +
              (name == c.failing ? " " + c.faults : "") + "\n";
    write_file(description, text, t2000);
    const std::vector<std::string> args = {"-m", "X:=" + description, "*.TXT"};
    run_result r = run_program(TARNIX_FAULTS_BINARY, root, args, {"TZ=UTC0"});
    EXPECT_EQ(r.out, header("X:\\") + a_line + c.line_b + count_line(2));
    EXPECT_EQ(r.err, banner + c.before + c.after);
    EXPECT_EQ(r.status, status_of(c.failing));
    r = run_program("/bin/sh", root,
                    {"-c", "exec \"$0\" \"$@\" 2>&1", TARNIX_FAULTS_BINARY, args[0], args[1],
                     args[2]},
                    {"TZ=UTC0"});
    EXPECT_EQ(r.out, banner + header("X:\\") + a_line + c.before + c.line_b + c.after +
                         count_line(2));
  }
}

// A time too far out for the C library to convert gets a placeholder of
// the same width. tmpfs keeps any 64-bit time (ext4 would clamp it).
TEST_F(Tarnix, TimesTheCLibraryCannotConvert) {
  SKIP_UNDER_WINE("wine cannot list files stamped past its file times");
  char dir[] = "/dev/shm/TXXXXXX";
  if (mkdtemp(dir) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string shm = dir;
  write_file(shm + "/far.dat", "", time_t{1} << 62);
  write_file(shm + "/near.dat", "", utc_time(2446, 5, 10, 22, 38));
  run_result r = run_tarnix(root, {shm + "/*.dat"});
  temp_tree_remove(shm);
  EXPECT_EQ(r.out, header(upper(shm) + "/") +
                       "FAR      DAT         0  ?\?-?\?-?\?  ?\?:?\??   FFFF   FFFF\n"
                       "NEAR     DAT         0  05-10-46  10:38p   FFFF   FFFF\n" +
                       count_line(2));
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

// The working directory is removed before tarnix starts: the run still
// completes, naming the current directory C:.
TEST_F(Tarnix, RemovedWorkingDirectory) {
  SKIP_UNDER_WINE("wine cannot start in a removed working directory");
  make_directory(root + "/gone");
  run_result r = run_program("/bin/sh", root,
                             {"-c", "cd gone && rmdir ../gone && exec \"$0\" '*.*' x.txt",
                              tarnix_binary()},
                             {"TZ=UTC0"});
  EXPECT_EQ(r.out, header("C:.") + header("C:.", false) + count_line(0));
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

// A listing written into the directory it lists never lists itself, by
// whatever name it is found (a hard link is the same file), and checks
// clean afterwards, with its messages saved in it or not.
TEST_F(Tarnix, AListingNeverListsItself) {
  SKIP_UNDER_WINE("wine tells no volume for the standard output it is handed");
  write_file(root + "/a.txt", "abc", t2000);
  const std::string a_line = "A        TXT         3  01-02-00   3:04a   CADB   BE3D\n";
  const std::string not_listed = " is the listing being written: not listed\n";
  const struct {
    const char *what;
    std::string command;  // run in the tree's root
    std::string listing, err;
    std::vector<std::string> check;
  } cases[] = {
      {"by the current directory", "exec \"$0\" '*.*' >LISTING.TXT",
       header(dos_root) + a_line + count_line(1), banner + "tarnix: LISTING.TXT" + not_listed,
       {"-c", "LISTING.TXT"}},
      {"by a full path, and by a second name",
       "ln -f LISTING.TXT ALIAS.LST && exec \"$0\" -m C:=. 'C:\\*.*' >LISTING.TXT",
       header("C:\\") + a_line + count_line(1),
       banner + "tarnix: C:\\ALIAS.LST" + not_listed + "tarnix: C:\\LISTING.TXT" + not_listed,
       {"-m", "C:=" + root, "-c", "LISTING.TXT"}},
      {"with its messages", "exec \"$0\" '*.*' >LISTING.TXT 2>&1",
       banner + header(dos_root) + a_line + "tarnix: LISTING.TXT" + not_listed + count_line(1), "",
       {"-c", "LISTING.TXT"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = run_program("/bin/sh", root, {"-c", c.command, tarnix_binary()}, {"TZ=UTC0"});
    unlink((root + "/ALIAS.LST").c_str());
    EXPECT_EQ(read_whole_file(root + "/LISTING.TXT"), c.listing);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0) << "the listing's own file left out is no failure";
    r = run_tarnix(root, c.check);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

TEST_F(Tarnix, FullStandardOutput) {
  write_file(root + "/a.txt", "a", t2000);
  run_result r = run_tarnix(root, {"*.*"}, "UTC0", "/dev/full");
  EXPECT_EQ(r.err, banner + "tarnix: error writing standard output\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Tarnix, OddArgumentsGiveTheirHeaderAndGoOn) {
  const std::string long_path = [] {
    std::string text = "\\";
    for (int i = 0; i < 2500; ++i) text += "A\\";
    return text;
  }();
  const struct {
    std::string arg, shown;
    std::string hint = "";  // what follows the banner
  } cases[] = {
      {"", dos_root},
      {"   ", dos_root},
      {std::string(5000, 'a'), dos_root},
      {"\x01\x1b[2j", dos_root},
      {"\x80\xff*.*", dos_root},
      {":::", "::"},
      {"a:b:c\\", "A:B:C"},
      {"\\\\//", "\\\\//", "tarnix: \\\\// names a directory: \\\\//*.* lists its files\n"},
      {"*\\?\\*.*", "*\\?"},
      {"C:\\..\\..\\..\\", "C:\\..\\..\\..",
       "tarnix: C:\\..\\..\\..\\ names a directory: C:\\..\\..\\..\\*.* lists its files\n"},
      // Split within its first 4108 characters (the host's 4096 and a DOS
      // name): the last A there is the name, and the header drops the
      // backslash before it.
      {long_path, long_path.substr(0, 4106)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg.substr(0, 40));
    expect_listing({c.arg}, header(c.shown) + count_line(0), "UTC0", c.hint);
  }
}

// A file specification at the longest the host allows: its files' full paths are
// longer still by their names, and must keep them whole.
TEST_F(Tarnix, SpecificationAtThePathLimit) {
  write_file(root + "/longfilename.text", "abc", t2000);
  std::string spec = dos_root;
  while (spec.size() + 2 + 4 <= 4096) spec += "\\.";
  spec += "\\*.*";
  ASSERT_EQ(spec.size(), 4096u);
  expect_listing({spec}, header(spec.substr(0, spec.size() - 4)) +
                             "LO0970~1 TEX         3  01-02-00   3:04a   CADB   BE3D\n" +
                             count_line(1));
  expect_listing({spec + "x"}, header(spec.substr(0, spec.size() - 4)) + count_line(0));
}

}  // namespace
