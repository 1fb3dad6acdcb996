#include "file_value.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crc32/crc32.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"
#include "test_support.h"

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

class FileValueHostTree : public TreeTest {
 protected:
  void SetUp() override {
    dos_reset();
    TreeTest::SetUp();
    // This process's own layer, whatever binary the end-to-end tests run.
    dos_root = temp_tree_dos_path(root, 'C');
  }
  void TearDown() override {
    dos_reset();
    TreeTest::TearDown();
  }
};

// A FIFO put in a listed file's place after its directory was read is
// taken as never opened, as when the open itself refused it: no value, no
// status, nothing left open.
TEST_F(FileValueHostTree, WhatTookAFilesPlaceNeverOpened) {
  const std::string path = root + "/R.DAT", dos_path = dos_root + "\\R.DAT";
  write_whole_file(path, "regular");
  dos_find_record record;
  ASSERT_EQ(dos_find_first(dos_path.c_str(), 0x27, &record), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  file_value_result result;
  EXPECT_NE(file_value(dos_path.c_str(), false, &result), 0);
  EXPECT_FALSE(result.opened);
  EXPECT_FALSE(result.have_status);
  EXPECT_FALSE(result.closed);
  EXPECT_FALSE(result.missing);
  EXPECT_EQ(result.check_value, 0u);
  EXPECT_STREQ(result.reason, "not a regular file");
}

}  // namespace

namespace {

// Each failure of a file, and the reason the checker gives for it: the
// first that happened.
class FileValueTree : public DosTree {};

TEST_F(FileValueTree, TheFirstFailureIsTheReason) {
  const struct {
    const char *what;
    void (*fault)(memory_node *);
    bool opened, read_failed, have_status, bytes_agree, closed, missing;
    const char *reason;
  } cases[] = {
      {"none", [](memory_node *) {}, true, false, true, true, true, false, ""},
      {"gone", [](memory_node *n) { n->name = "other"; }, false, false, false, false, false, true,
       "no such file or directory"},
      {"open", [](memory_node *n) { n->fail_open = true; }, false, false, false, false, false,
       false, "Permission denied"},
      {"read, then close",
       [](memory_node *n) {
         n->fail_read_after = 1;
         n->fail_close = true;
       },
       true, true, true, true, false, false, "Input/output error"},
      {"status", [](memory_node *n) { n->fail_status = true; }, true, false, false, false, true,
       false, "Input/output error"},
      {"grew", [](memory_node *n) { n->status_size = 4; }, true, false, true, false, true, false,
       "changed while it was read"},
      {"close", [](memory_node *n) { n->fail_close = true; }, true, false, true, true, false,
       false, "Input/output error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_reset(&tree.base);
    memory_node file = memory_file("f.dat", "abc");
    c.fault(&file);
    tree.root.children = {file};
    file_value_result result;
    EXPECT_EQ(file_value("F.DAT", false, &result) != 0, c.reason[0] != '\0');
    EXPECT_EQ(result.opened, c.opened);
    EXPECT_FALSE(result.is_output);
    EXPECT_EQ(result.read_failed, c.read_failed);
    EXPECT_EQ(result.have_status, c.have_status);
    EXPECT_EQ(result.bytes_agree, c.bytes_agree);
    EXPECT_EQ(result.closed, c.closed);
    EXPECT_EQ(result.missing, c.missing);
    EXPECT_STREQ(result.reason, c.reason);
  }
}

// Standard output's own file is closed unread when the listing asks, and
// read as any other when the checker does.
TEST_F(FileValueTree, StandardOutputsOwnFile) {
  memory_node file = memory_file("out.txt", "abc");
  ASSERT_EQ(dos_host_output_id(&file.id), 0);
  tree.root.children = {file};
  file_value_result result;
  EXPECT_NE(file_value("OUT.TXT", true, &result), 0);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.is_output);
  EXPECT_FALSE(result.have_status);
  EXPECT_EQ(result.check_value, 0u);
  EXPECT_EQ(tree.files_open, 0);
  EXPECT_EQ(file_value("OUT.TXT", false, &result), 0);
  EXPECT_FALSE(result.is_output);
  EXPECT_EQ(result.check_value, 0xCADBBE3Du);
}

}  // namespace
