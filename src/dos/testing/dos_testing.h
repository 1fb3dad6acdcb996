// What the layer's unit tests share: trees in memory mounted as the host's
// root, and searches and reads through the program's own calls (dos.h).
#ifndef TARNIX_DOS_TESTING_DOS_TESTING_H_
#define TARNIX_DOS_TESTING_DOS_TESTING_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/memory_host.h"

// The attributes the program searches with: all but directories and the
// volume label.
constexpr unsigned dos_testing_files = 0x27;

// The names a search yields, in order.
inline std::vector<std::string> dos_found(const std::string &spec,
                                          unsigned attributes = dos_testing_files) {
  std::vector<std::string> names;
  dos_find_record record;
  for (int r = dos_find_first(spec.c_str(), attributes, &record); r == 0;
       r = dos_find_next(&record))
    names.push_back(record.name);
  return names;
}

// Reads what is left of a stream; *failed tells whether a read failed.
inline std::string dos_read_all(dos_stream *stream, bool *failed = nullptr) {
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, stream)) > 0;) bytes.append(buffer, n);
  if (failed != nullptr) *failed = ferror(stream) != 0;
  return bytes;
}

// A calendar stamp, for trees whose files need one.
inline dos_stamp dos_testing_stamp(int64_t seconds) { return {dos_stamp_calendar, seconds, {}}; }

// A test over a tree in memory that stands for the host's root (drive C:
// unless a test mounts another); the layer starts afresh before and after.
class DosTree : public testing::Test {
 protected:
  void SetUp() override { dos_reset(&tree.base); }
  void TearDown() override {
    dos_reset();
    EXPECT_EQ(tree.directories_open, 0) << "every directory opened is closed";
    EXPECT_EQ(tree.files_open, 0) << "every file opened is closed";
  }
  memory_volume tree;
};

#endif  // TARNIX_DOS_TESTING_DOS_TESTING_H_
