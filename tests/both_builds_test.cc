// One tree listed by both builds: tarnix on Linux and tarnix.exe under
// wine must write the same listing, byte for byte but for line ends, and
// each must check the other's. Runs when the end-to-end tests are given
// tarnix.exe (TARNIX_TEST_BINARY, TARNIX_TEST_PLATFORM=windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"

namespace {

class BothBuilds : public TreeTest {
 protected:
  void SetUp() override {
    if (!testing_windows()) GTEST_SKIP() << "tarnix.exe not given (TARNIX_TEST_BINARY)";
    TreeTest::SetUp();
  }

  // The Linux build's own run, whatever the tests are given.
  run_result run_linux(const std::vector<std::string> &args, const char *tz) {
    return run_program(TARNIX_BINARY, root, args, {std::string("TZ=") + tz, "LC_ALL=C"});
  }
};

TEST_F(BothBuilds, ListTheSameTreeAlikeAndCheckEachOthersListings) {
  // Names that keep their own, names tarnix makes short names for (beyond
  // ASCII too, and two that differ only in case), a hidden file, nested
  // directories, sizes across a read's length, and stamps on both sides
  // of a change of daylight saving time.
  const struct {
    const char *path;
    size_t size;
    time_t when;
  } files[] = {
      {"GO.BAT", 11, utc_time(1993, 12, 31, 23, 59)},
      {"readme.txt", 3, utc_time(1994, 3, 5, 14, 7)},
      {"README.TXT", 5, utc_time(1994, 7, 5, 14, 7)},
      {"Space Invaders.exe", 45678, utc_time(1991, 8, 19, 9, 30)},
      {"\xc3\xbc" "ber.txt", 100, utc_time(2024, 3, 10, 6, 59)},  // über.txt, before the change
      {"after.txt", 100, utc_time(2024, 3, 10, 7, 1)},
      {".profile", 1, utc_time(2000, 1, 2, 3, 4)},
      {"games/doom/DOOM.EXE", 200000, utc_time(1994, 10, 10, 1, 10)},
      {"games/a directory with a long name/the file.data", 65537, utc_time(2010, 6, 1, 12, 0)},
      {"empty/.keep", 0, utc_time(2001, 2, 3, 4, 5)},
  };
  for (const auto &f : files)
    write_file(root + "/tree/" + f.path, pattern_bytes(f.path, f.size), f.when);
  // The listings are written beside the tree, never in it.
  const std::string tree = "D:=" + root + "/tree";

  for (const char *tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(tz);
    const std::vector<std::string> args = {"-m", tree, "-s", "D:\\*.*"};
    const run_result linux_run = run_linux(args, tz);
    const run_result windows_run = run_tarnix(root, args, tz);
    ASSERT_EQ(linux_run.status, 0) << linux_run.err;
    EXPECT_NE(linux_run.out.find("_B7D7C~1 TXT"), std::string::npos) << linux_run.out;
    EXPECT_EQ(windows_run.out, linux_run.out);  // CR LF checked and taken as LF
    EXPECT_EQ(windows_run.err, linux_run.err);
    EXPECT_EQ(windows_run.status, 0);

    // Each checks the other's listing: LF read on Windows, CR LF on Linux.
    // Named beyond ASCII, as a listing of such a collection may well be.
    const std::string linux_listing = "linux \xc3\xbc.lst";
    write_whole_file(root + "/" + linux_listing, linux_run.out);
    std::string crlf;
    for (char c : linux_run.out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_whole_file(root + "/windows.lst", crlf);
    const run_result by_windows = run_tarnix(root, {"-m", tree, "-c", linux_listing}, tz);
    const run_result by_linux = run_linux({"-m", tree, "-c", "windows.lst"}, tz);
    EXPECT_EQ(by_windows.out, by_linux.out);
    EXPECT_EQ(by_windows.status, 0) << by_windows.err;
    EXPECT_EQ(by_linux.status, 0) << by_linux.err;
    EXPECT_EQ(by_linux.out.find("FAILED"), std::string::npos) << by_linux.out;
  }
}

// A FAT image, read through the same byte sources on both.
TEST_F(BothBuilds, ListTheSameImageAlike) {
  if (!fat_tools_present()) GTEST_SKIP() << "mkfs.fat or mtools missing";
  const std::string image = root + "/disk.img";
  write_file(root + "/src/INSTALL.EXE", pattern_bytes("install", 34567), utc_time(1993, 4, 12, 6, 0));
  write_file(root + "/src/Long Name.txt", pattern_bytes("long", 2208), utc_time(1993, 4, 12, 6, 0));
  std::string output;
  ASSERT_EQ(run_shell("mkfs.fat -C " + shell_quoted(image) + " 1440 && mcopy -m -i " +
                          shell_quoted(image) + " " + shell_quoted(root + "/src/INSTALL.EXE") +
                          " " + shell_quoted(root + "/src/Long Name.txt") + " ::",
                      &output),
            0)
      << output;
  const std::vector<std::string> args = {"-m", "A:=" + image, "-s", "A:\\*.*"};
  const run_result linux_run = run_linux(args, "UTC0");
  const run_result windows_run = run_tarnix(root, args, "UTC0");
  ASSERT_EQ(linux_run.status, 0) << linux_run.err;
  EXPECT_NE(linux_run.out.find("INSTALL  EXE"), std::string::npos) << linux_run.out;
  EXPECT_EQ(windows_run.out, linux_run.out);
  EXPECT_EQ(windows_run.err, linux_run.err);
}

}  // namespace
