#include "file_value.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crc32/crc32.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "test_support.h"

namespace {

// The checker takes file_value's status as its verdict, and no end-to-end
// test lists a file to check that opens but cannot be read: such a file
// must fail although its status is had and its stream closes.
// /proc/self/mem opens and fails its first read.
TEST(FileValue, AFileThatOpensButCannotBeReadFails) {
  file_value_result result;
  EXPECT_NE(file_value("/PROC/SELF/MEM", &result), 0);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.read_failed);
  EXPECT_TRUE(result.have_status);
  EXPECT_TRUE(result.bytes_agree);  // the bytes missing are the read error's
  EXPECT_TRUE(result.closed);
  EXPECT_EQ(result.check_value, crc32_initial);  // no byte was delivered
}

class FileValueTree : public TreeTest {
 protected:
  void SetUp() override {
    dos_reset();
    TreeTest::SetUp();
  }
  void TearDown() override {
    dos_reset();
    TreeTest::TearDown();
  }
};

// A FIFO put in a listed file's place after its directory was read is
// taken as never opened, as when the open itself refused it: no value, no
// status, nothing left open.
TEST_F(FileValueTree, WhatTookAFilesPlaceNeverOpened) {
  const std::string path = root + "/R.DAT", dos_path = dos_root + "\\R.DAT";
  write_whole_file(path, "regular");
  dos_find_record record;
  ASSERT_EQ(dos_find_first(dos_path.c_str(), 0x27, &record), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  file_value_result result;
  EXPECT_NE(file_value(dos_path.c_str(), &result), 0);
  EXPECT_FALSE(result.opened);
  EXPECT_FALSE(result.have_status);
  EXPECT_FALSE(result.closed);
  EXPECT_EQ(result.check_value, 0u);
}

}  // namespace
