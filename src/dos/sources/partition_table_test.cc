#include "dos/sources/partition_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dos/testing/memory_host.h"

namespace {

// What the media said of a partition's volume, as the user reads it.
TEST(PartitionTable, RefusalsNameTheVolume) {
  const struct {
    unsigned number;
    size_t count;
    const char *refusal, *why;
  } cases[] = {
      {0, 1, "not a FAT volume", "not a FAT volume (no FAT boot sector)"},
      {0, 2, "not a FAT volume", "not a FAT volume (volume @1: no FAT boot sector)"},
      {3, 4, "not a FAT volume (zero sectors per cluster)",
       "not a FAT volume (volume @3: zero sectors per cluster)"},
      {4, 4, "exFAT volume: not supported", "volume @4: exFAT volume: not supported"},
      {0, 1, "not a FAT volume (", "not a FAT volume ("},  // no reason to frame
      {2, 2, "not a FAT volume ()", "volume @2: not a FAT volume ()"},
  };
  for (const auto &c : cases) {
    char why[160];
    partition_refusal(c.number, c.count, c.refusal, why, sizeof why);
    EXPECT_STREQ(why, c.why) << c.refusal;
  }
}

// A partition's volume reads its own extent and no further, and no
// further than the disk holds.
TEST(PartitionTable, ViewsReadTheirExtent) {
  std::string disk(4096, 'a');
  disk.replace(1024, 1024, std::string(1024, 'b'));
  dos_source *source = memory_source_make(disk);
  const struct {
    partition_extent extent;
    uint64_t size;
    char first;
  } cases[] = {
      {{1024, 1024}, 1024, 'b'},
      {{3072, 4096}, 1024, 'a'},  // past the disk's end
      {{8192, 512}, 0, 0},        // beyond it
  };
  for (const auto &c : cases) {
    dos_source *view = partition_source_make(source, c.extent, false);
    EXPECT_EQ(view->size, c.size);
    char bytes[2048];
    const size_t got = view->calls->read_at(view, 0, bytes, sizeof bytes);
    EXPECT_EQ(got, c.size);
    if (got > 0) {
      EXPECT_EQ(bytes[0], c.first);
    }
    EXPECT_EQ(view->calls->read_at(view, c.size, bytes, 1), 0u);
    view->calls->close(view);
  }
  source->calls->close(source);
}

}  // namespace
