// The host directory medium over real trees: what only a real host shows
// (links, FIFOs, the host's path limit, the working directory).
#include "dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/hosts/host_source.h"
#include "dos/hosts/posix/posix_host.h"
#include "test_support.h"

namespace {

// A seam between a path's status and its opening: open(), as this test
// binary links it, first puts a FIFO in the armed path's place, as another
// process might at that moment, and keeps the flags it was asked with. It
// never waits on the FIFO itself.
std::string fifo_on_open;
int fifo_open_flags = -1;

}  // namespace

extern "C" int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  if (!fifo_on_open.empty() && fifo_on_open == path) {
    fifo_on_open.clear();
    fifo_open_flags = flags;
    if (unlink(path) == 0 && mkfifo(path, 0600) == 0) flags |= O_NONBLOCK;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

class DosPosix : public TreeTest {
 protected:
  void SetUp() override {
    dos_reset();  // drive C: is the host's root, as in a run without -m
    TreeTest::SetUp();
    // This process's own layer, whatever binary the end-to-end tests run.
    dos_root = temp_tree_dos_path(root, 'C');
    const time_t t = utc_time(2000, 1, 1, 0, 0);
    write_file(root + "/A.TXT", "a", t);
    write_file(root + "/b.txt", "bb", t);
    write_file(root + "/.hidden", "", t);
    write_file(root + "/longfilename.text", "", t);
    write_file(root + "/sub/x.dat", "x", t);
    write_file(root + "/Long Directory Name/file", "file", t);
    mkfifo((root + "/pipe").c_str(), 0600);
    symlink("b.txt", (root + "/link").c_str());
    symlink("nowhere", (root + "/dead").c_str());
    symlink("sub", (root + "/dirlink").c_str());
  }
  void TearDown() override {
    dos_reset();
    TreeTest::TearDown();
  }
};

using names = std::vector<std::string>;

TEST_F(DosPosix, SearchYieldsFilesInDosNameOrder) {
  EXPECT_EQ(dos_found(dos_root + "\\*.*"),
            (names{"A.TXT", "B.TXT", "DEAD", "HIC48E~1", "LINK", "LO0970~1.TEX"}));
  EXPECT_EQ(dos_found(dos_root + "\\*.*", 0x21),
            (names{"A.TXT", "B.TXT", "DEAD", "LINK", "LO0970~1.TEX"}));
  EXPECT_EQ(dos_found(dos_root + "\\*.*", 0x37),
            (names{"A.TXT", "B.TXT", "DEAD", "DIRLINK", "HIC48E~1", "LINK", "LO08A5~1",
                   "LO0970~1.TEX", "SUB"}));
  EXPECT_EQ(dos_found(dos_root + "\\*"), (names{"DEAD", "HIC48E~1", "LINK"}));
  EXPECT_EQ(dos_found(dos_root + "\\?.TXT"), (names{"A.TXT", "B.TXT"}));
}

TEST_F(DosPosix, PathsResolve) {
  const std::string host_root = root.substr(1);  // without its leading '/'
  const struct {
    std::string spec;
    names expected;
  } cases[] = {
      {dos_root + "\\SUB\\X.DAT", {"X.DAT"}},
      {"c:" + root + "/sub/x.dat", {"X.DAT"}},
      {root + "/dirlink/*.*", {"X.DAT"}},
      {dos_root + "\\LO08A5~1\\*.*", {"FILE"}},
      {root + "/long directory name/FILE", {"FILE"}},
      {"C:\\..\\..\\" + host_root + "\\.\\SUB\\..\\A.TXT", {"A.TXT"}},
      {"  " + dos_root + "\\A.TXT", {"A.TXT"}},  // leading blanks, as split
      {dos_root + "\\\\SUB\\\\X.DAT", {"X.DAT"}},
      {dos_root + "\\longfilename.text", {"LO0970~1.TEX"}},  // the host's own name
      {dos_root + "\\LONGFILENAME.TEXT", {"LO0970~1.TEX"}},
      // What names nothing: other drives, wildcards in directories, an
      // empty pattern, a file as a directory, a FIFO, a missing entry.
      {"A:" + root + "\\A.TXT", {}},
      {"D:" + root + "\\*.*", {}},
      {dos_root + "\\S*\\X.DAT", {}},
      {dos_root + "\\", {}},
      {dos_root + "\\A.TXT\\*.*", {}},
      {dos_root + "\\PIPE", {}},
      {dos_root + "\\NOTHERE\\*.*", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_found(c.spec), c.expected) << c.spec;
}

TEST_F(DosPosix, PathsPastTheHostLimitNameNothing) {
  std::string spec = dos_root;
  while (spec.size() < PATH_MAX - 8) spec += "\\.";
  EXPECT_EQ(dos_found(spec + "\\A.TXT"), (names{"A.TXT"}));
  while (spec.size() <= PATH_MAX) spec += "\\.";
  EXPECT_EQ(dos_found(spec + "\\A.TXT"), names{});
}

TEST_F(DosPosix, OpensOnlyRegularFiles) {
  dos_stream *stream = dos_open_read((dos_root + "\\LINK").c_str());
  ASSERT_NE(stream, nullptr);
  char bytes[8] = {};
  EXPECT_EQ(fread(bytes, 1, sizeof bytes, stream), 2u);
  EXPECT_STREQ(bytes, "bb");
  dos_file_info info{};
  EXPECT_EQ(dos_file_status(stream, &info), 0);
  EXPECT_EQ(info.size, 2);
  EXPECT_EQ(info.modified.kind, dos_stamp_calendar);
  EXPECT_EQ(info.modified.calendar, utc_time(2000, 1, 1, 0, 0));
  EXPECT_EQ(dos_close(stream), 0);

  // A FIFO must be refused at once, never waited on.
  for (const char *name : {"\\PIPE", "\\DEAD", "\\SUB", "\\NOTHERE", "\\", "\\.."})
    EXPECT_EQ(dos_open_read((dos_root + name).c_str()), nullptr) << name;
  EXPECT_EQ(dos_open_read(("A:" + root + "\\A.TXT").c_str()), nullptr);

  // After a search of the current directory, "C:X" still means drive C:.
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  write_file(root + "/c:a.txt", "not drive C:", utc_time(2000, 1, 1, 0, 0));
  EXPECT_EQ(dos_found("*.*").size(), 7u);
  stream = dos_open_read("C:A.TXT");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fread(bytes, 1, sizeof bytes, stream), 1u);  // A.TXT's one byte, not c:a.txt's
  dos_close(stream);
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(DosPosix, CurrentDirectoryUsesDosNames) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  char text[dos_path_max + 1];
  ASSERT_EQ(chdir((root + "/Long Directory Name").c_str()), 0);
  EXPECT_EQ(dos_current_directory(text, sizeof text), 0);
  EXPECT_EQ(std::string(text), dos_root + "\\LO08A5~1");
  EXPECT_NE(dos_current_directory(text, 8), 0);  // does not fit
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(dos_current_directory(text, sizeof text), 0);
  EXPECT_STREQ(text, "C:\\");
  ASSERT_EQ(chdir(saved), 0);
}

// An image whose place a FIFO takes between its status and its opening is
// opened without waiting on it, and declined for what the opened file is.
TEST_F(DosPosix, AFifoPutInAnImagesPlaceIsNeitherWaitedOnNorTaken) {
  const std::string path = root + "/swapped.img";
  write_file(path, "regular", utc_time(2000, 1, 1, 0, 0));
  fifo_on_open = path;
  dos_source *source = nullptr;
  char why[128] = "";
  EXPECT_EQ(host_source_open(path.c_str(), &source, why, sizeof why), dos_probe_declined);
  fifo_on_open.clear();
  ASSERT_NE(fifo_open_flags, -1) << "opened by no other way than open()";
  EXPECT_NE(fifo_open_flags & O_NONBLOCK, 0);
  if (source != nullptr) source->calls->close(source);
}

// An entry read as a regular file is opened on the directory's word alone.
// What was put in its place since is read without waiting, a device no
// further than one filled read, and its status says it is no file.
TEST_F(DosPosix, WhatTookAFilesPlaceIsNoFile) {
  const struct {
    const char *what;
    bool (*replace)(const std::string &path);
    bool endless;  // its reads never end of themselves
  } cases[] = {
      {"FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; }, false},
      {"device", [](const std::string &path) { return symlink("/dev/zero", path.c_str()) == 0; },
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_reset();
    const std::string path = root + "/R.DAT", dos_path = dos_root + "\\R.DAT";
    write_file(path, "regular", utc_time(2000, 1, 1, 0, 0));
    ASSERT_EQ(dos_found(dos_path), names{"R.DAT"});  // listed as a regular file
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(c.replace(path));
    dos_stream *stream = dos_open_read(dos_path.c_str());
    ASSERT_NE(stream, nullptr);
    bool failed = false;
    EXPECT_LE(dos_read_all(stream, &failed).size(), 65536u);
    if (c.endless) {
      EXPECT_TRUE(failed);
    }
    dos_file_info info{};
    EXPECT_EQ(dos_file_status(stream, &info), dos_status_not_a_file);
    EXPECT_EQ(dos_close(stream), 0);
    unlink(path.c_str());
  }
}

// A directory's stamp: none while its times are too recent to tell a
// later change by, then the same one while it stays, and none again once
// an entry is added, then a new one once that has settled; none ever on
// a file system that may not keep the times (/proc). The settled versions
// are taken at a clock past the settling time rather than after waiting
// it out.
TEST_F(DosPosix, DirectoriesStampedOnceSettled) {
  auto stamp_of = [](const std::string &path, dos_directory_stamp *stamp) {
    dos_volume *volume = nullptr;
    char why[128];
    if (posix_medium.open_path(path.c_str(), &volume, why, sizeof why) != dos_probe_accepted)
      return -2;
    dos_directory *directory = nullptr;
    int stamped = -2;
    if (posix_medium.open_root(volume, &directory) == 0) {
      stamped = posix_medium.stamp_directory(directory, stamp);
      posix_medium.close_directory(directory);
    }
    posix_medium.close_volume(volume);
    return stamped;
  };
  const std::string sub = root + "/sub";
  auto version_settled = [&](uint64_t version[2]) {
    struct stat st;
    struct timespec later;
    if (stat(sub.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &later) != 0) return -2;
    later.tv_sec += host_settle_seconds + 1;
    return host_stamp_version(st, later, version);
  };
  // By the real clock, through the medium: 1 is too recent, where /proc
  // is refused (-1) before its times are looked at.
  dos_directory_stamp stamp{};
  EXPECT_EQ(stamp_of(sub, &stamp), 1) << "just made";
  EXPECT_EQ(stamp_of("/proc", &stamp), -1);
  // A modification time well before the entry added below, so that the
  // two versions differ however coarse the kernel's clock.
  set_modified(sub, utc_time(2000, 1, 1, 0, 0));
  uint64_t first[2] = {}, again[2] = {};
  ASSERT_EQ(version_settled(first), 0);
  ASSERT_EQ(version_settled(again), 0);
  EXPECT_TRUE(first[0] == again[0] && first[1] == again[1]);
  write_whole_file(sub + "/new.dat", "new");
  EXPECT_EQ(stamp_of(sub, &stamp), 1) << "just changed";
  ASSERT_EQ(version_settled(again), 0);
  EXPECT_FALSE(first[0] == again[0] && first[1] == again[1]);
}

}  // namespace
