// Trees whose data is not in the page cache: tarnix then opens and hints
// the next files of a search ahead of their turn. The listing must be the
// one a cached tree gives, whatever happens to a file held ahead, and the
// descriptors held stay bounded and are closed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// The depth the platform layer reads ahead to (dos_ahead_depth).
constexpr int ahead_depth = 32;

std::string numbered(const char *format, int i) {
  char name[32];
  snprintf(name, sizeof name, format, i);
  return name;
}

// Drops every regular file below root from the page cache, written back
// first (only clean pages can be dropped): true when none of their pages
// is left resident.
bool drop_tree(const std::string &root) {
  bool dropped = true;
  for (const auto &item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || item.is_symlink()) continue;
    int fd = open(item.path().c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (st.st_size > 0) {
      void *map = mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
      std::vector<unsigned char> resident((st.st_size + 4095) / 4096 + 1);
      if (map == MAP_FAILED || mincore(map, st.st_size, resident.data()) != 0) dropped = false;
      for (size_t i = 0; dropped && i < resident.size() - 1; ++i) dropped = !(resident[i] & 1);
      if (map != MAP_FAILED) munmap(map, st.st_size);
    }
    close(fd);
  }
  return dropped;
}

// The line tarnix prints for a file of bytes.
std::string line(const std::string &name, const std::string &ext, const std::string &bytes) {
  return file_line(name, ext, bytes.size(), "02-03-01   4:05a", printed_crc(bytes));
}

// Counts the WILLNEED hints a run under strace gave.
int hints_in(const std::string &trace) {
  std::ifstream in(trace);
  int hints = 0;
  for (std::string text; std::getline(in, text);)
    hints += text.find("POSIX_FADV_WILLNEED") != std::string::npos;
  return hints;
}

class Cold : public TreeTest {
 protected:
  // Drops the tree: false where the cache cannot be dropped (tmpfs keeps
  // files only in memory), when the test is skipped.
  bool drop() { return drop_tree(root); }
  const time_t when = utc_time(2001, 2, 3, 4, 5);
};

// Sizes around the stream's 48 KiB buffer and the 1 MiB hint, entries that
// are never read, a plain name and a second search: cold, the listing is
// the cached one, hints are given, and a cached tree is given none.
TEST_F(Cold, ColdRunsListAsCachedRuns) {
  SKIP_UNDER_WINE("strace and the page cache of a program under wine");
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  for (int i = 0; i < 80; ++i)
    write_file(root + numbered("/F%03d.DAT", i), pattern_bytes(numbered("F%03d", i), 4096), when);
  const size_t sizes[] = {0, 1, 49151, 49152, 49153, 1 << 20, (1 << 20) + 4097, 3 << 20};
  for (size_t size : sizes)
    write_file(root + "/S" + std::to_string(size) + ".BIN", pattern_bytes(std::to_string(size), size),
               when);
  write_file(root + "/.hidden", "hidden", when);
  write_file(root + "/SUB/INNER.TXT", pattern_bytes("INNER", 5000), when);
  symlink("nowhere", (root + "/DEAD.DAT").c_str());
  mkfifo((root + "/PIPE.DAT").c_str(), 0600);
  // Partly cached below, the files S4*.BIN are searched first, before
  // "*.*" reads them whole.
  const std::vector<std::string> args = {"S4*.BIN", "*.*", "S1.BIN", "SUB\\*.*", "*.DAT"};
  const std::string trace = root + ".trace";
  auto traced = [&] {
    return run_program("/usr/bin/strace", root,
                       [&] {
                         std::vector<std::string> a = {"-o", trace, "-e", "trace=fadvise64",
                                                       tarnix_binary()};
                         a.insert(a.end(), args.begin(), args.end());
                         return a;
                       }(),
                       {"TZ=UTC0", "ASAN_OPTIONS=detect_leaks=0"});
  };

  const run_result cached = traced();
  EXPECT_EQ(hints_in(trace), 0);
  EXPECT_NE(cached.err.find("error opening file DEAD.DAT"), std::string::npos);
  if (!drop()) GTEST_SKIP() << "the page cache of " << root << " cannot be dropped";
  const run_result cold = traced();
  EXPECT_GT(hints_in(trace), 0);
  EXPECT_EQ(cold.out, cached.out);
  EXPECT_EQ(cold.err, cached.err);
  EXPECT_EQ(cold.status, cached.status);
  // Every file's first page cached, the rest not: a first read that stops
  // short of a file's end tells of it too.
  run_tarnix(root, args);
  for (const auto &item : std::filesystem::directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    int fd = open(item.path().c_str(), O_RDONLY);
    posix_fadvise(fd, 4096, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  const run_result partly = traced();
  EXPECT_GT(hints_in(trace), 0);
  EXPECT_EQ(partly.out, cached.out);
  EXPECT_EQ(partly.err, cached.err);
  unlink(trace.c_str());
}

// Every read slowed by strace: once the first file's cold read has opened
// the next ones ahead, files held ahead and files not yet opened are
// replaced for real. A held one is listed as it was when opened (its
// descriptor is the one handed over, never a second open by name), or,
// truncated, as it is at its turn; one not yet opened as it is at its
// turn. Meanwhile at most the turn's file and the depth are held.
TEST_F(Cold, FilesReplacedWhileHeldAhead) {
  SKIP_UNDER_WINE("strace and the page cache of a program under wine");
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  const int count = 100;
  std::vector<std::string> names, bytes;
  for (int i = 0; i < count; ++i) {
    names.push_back(numbered("F%03d", i));
    bytes.push_back(pattern_bytes(names[i], 4096));
    write_file(root + "/" + names[i] + ".DAT", bytes[i], when);
  }
  if (!drop()) GTEST_SKIP() << "the page cache of " << root << " cannot be dropped";
  const std::string replacement = pattern_bytes("replacement", 3000);
  auto path = [&](int i) { return root + "/" + names[i] + ".DAT"; };
  std::atomic<bool> running{true};
  int most_held = 0;
  std::thread sampler([&] {
    while (running) most_held = std::max(most_held, descriptors_held(root + "/"));
  });
  bool changed = false;
  std::thread changer([&] {
    if (!wait_for_read_position(path(10), 0)) return;  // F010 is held ahead
    for (int i : {5, 60}) {
      write_file(root + "/NEW", replacement, when);
      ASSERT_EQ(rename((root + "/NEW").c_str(), path(i).c_str()), 0);
      ASSERT_EQ(unlink(path(i + 1).c_str()), 0);
      ASSERT_EQ(truncate(path(i + 2).c_str(), 100), 0);
      set_modified(path(i + 2), when);
    }
    changed = true;
  });
  run_result r = run_program("/usr/bin/strace", root,
                             {"-o", "/dev/null", "-e", "trace=read,preadv2", "-e",
                              "inject=read,preadv2:delay_enter=20000", tarnix_binary(), "*.DAT"},
                             {"TZ=UTC0", "ASAN_OPTIONS=detect_leaks=0"});
  changer.join();
  running = false;
  sampler.join();
  ASSERT_TRUE(changed);

  std::string lines;
  for (int i = 0; i < count; ++i) {
    if (i == 60) lines += line(names[i], "DAT", replacement);
    else if (i == 61) continue;
    else if (i == 7 || i == 62) lines += line(names[i], "DAT", bytes[i].substr(0, 100));
    else lines += line(names[i], "DAT", bytes[i]);
  }
  EXPECT_EQ(r.out, header(dos_root) + lines + count_line(count - 1));
  EXPECT_EQ(r.err, banner + "tarnix: error opening file F061.DAT\n");
  EXPECT_GT(most_held, 1);
  EXPECT_LE(most_held, ahead_depth + 1);
}

// With descriptors too few for the depth, opening ahead fails part-way and
// those files open at their turn; any descriptor left held after its turn
// or its search would soon leave none for the next file. Every file of
// several searches is still listed as in a cached run.
// The time zone is one read from a file, which needs a descriptor of its
// own when the first time is converted.
TEST_F(Cold, FewDescriptors) {
  SKIP_UNDER_WINE("prlimit and the descriptors of a program under wine");
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  const char *zone = "America/New_York";
  if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) zone = "UTC0";
  std::vector<std::string> args;
  for (const char *directory : {"A", "B", "C"}) {
    for (int i = 0; i < 60; ++i)
      write_file(root + "/" + directory + numbered("/F%03d.DAT", i),
                 pattern_bytes(directory + numbered("/F%03d", i), 4096), when);
    args.push_back(std::string(directory) + "\\*.DAT");
  }
  const run_result cached = run_tarnix(root, args, zone);
  EXPECT_EQ(cached.err, banner);
  if (!drop()) GTEST_SKIP() << "the page cache of " << root << " cannot be dropped";
  std::vector<std::string> limited = {"--nofile=16", tarnix_binary()};
  limited.insert(limited.end(), args.begin(), args.end());
  const run_result cold = run_program("/usr/bin/prlimit", root, limited,
                                      {std::string("TZ=") + zone, "LC_ALL=C"});
  EXPECT_EQ(cold.out, cached.out);
  EXPECT_EQ(cold.err, cached.err);
  EXPECT_EQ(cold.status, 0);
}

// Checking a saved listing of a cold tree hints the files of the next
// lines ahead, in this directory and another, and checks as a cached tree
// does; a cached tree is given no hint.
TEST_F(Cold, ChecksReadAhead) {
  SKIP_UNDER_WINE("strace and the page cache of a program under wine");
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  for (int i = 0; i < 80; ++i) {
    const std::string dir = i < 50 ? "/A" : "/B";
    write_file(root + dir + numbered("/F%03d.DAT", i), pattern_bytes(numbered("F%03d", i), 4096),
               when);
  }
  const std::string listing = root + ".lst", trace = root + ".trace";
  {
    const run_result made = run_tarnix(root, {"A\\*.*", "B\\*.*"});
    ASSERT_EQ(made.status, 0);
    std::ofstream(listing) << made.out;
  }
  auto traced = [&] {
    return run_program("/usr/bin/strace", root,
                       {"-o", trace, "-e", "trace=fadvise64", tarnix_binary(), "-c", listing},
                       {"TZ=UTC0", "ASAN_OPTIONS=detect_leaks=0"});
  };
  const run_result cached = traced();
  EXPECT_EQ(cached.status, 0);
  EXPECT_EQ(hints_in(trace), 0);
  if (!drop()) GTEST_SKIP() << "the page cache of " << root << " cannot be dropped";
  const run_result cold = traced();
  EXPECT_GE(hints_in(trace), 70) << "all but the first files, or nearly";
  EXPECT_EQ(cold.out, cached.out);
  EXPECT_EQ(cold.err, cached.err);
  EXPECT_EQ(cold.status, cached.status);
  unlink(trace.c_str());
  unlink(listing.c_str());
}

}  // namespace
