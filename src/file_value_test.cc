#include "file_value.h"

#include <gtest/gtest.h>

#include "crc32/crc32.h"

namespace {

// The checker takes file_value's status as its verdict, and no end-to-end
// test lists a file to check that opens but cannot be read: such a file
// must fail although its status is had and its stream closes.
// /proc/self/mem opens and fails its first read.
TEST(FileValue, AFileThatOpensButCannotBeReadFails) {
  file_value_result result;
  EXPECT_NE(file_value("/PROC/SELF/MEM", false, &result), 0);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.read_failed);
  EXPECT_TRUE(result.have_status);
  EXPECT_TRUE(result.bytes_agree);  // the bytes missing are the read error's
  EXPECT_TRUE(result.closed);
  EXPECT_EQ(result.check_value, crc32_initial);  // no byte was delivered
}

}  // namespace
