// Why a file could not be opened or read, as dos_last_failure says it: the
// layer's own reasons for what a path names, and the host's for what its
// calls said; and which open file is standard output's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

struct failure {
  int why;
  std::string text;
  bool operator==(const failure &other) const = default;
};

std::ostream &operator<<(std::ostream &out, const failure &f) {
  return out << f.why << " \"" << f.text << "\"";
}

failure last_failure() {
  int why = -1;
  char text[128];
  EXPECT_EQ(dos_last_failure(&why, text, sizeof text), 0);
  return {why, text};
}

const failure no_drive{dos_why_no_drive, "no such drive"};
const failure missing{dos_why_missing, "no such file or directory"};
const failure not_file{dos_why_not_file, "not a regular file"};

class DosFailure : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    memory_node fifo = memory_file("fifo", "");
    fifo.kind = dos_kind_other;
    memory_node fifo_link = fifo;
    fifo_link.name = "fifolink";
    fifo_link.listed_unknown = true;  // a link: only asking tells what it is
    memory_node locked = memory_file("locked.txt", "x");
    locked.fail_open = true;
    memory_node unreadable = memory_directory("unread", {memory_file("in.txt", "i")});
    unreadable.unreadable = true;
    tree.root.children = {memory_file("a.txt", "abc"), fifo, fifo_link, locked,
                          memory_directory("sub", {memory_file("b.txt", "b")}), unreadable};
  }
};

// What a path names decides the reason; the host's words come from errno
// as the memory medium sets it, as a real host's calls do.
TEST_F(DosFailure, WhatAPathNames) {
  const struct {
    std::string path;
    failure expected;
  } cases[] = {
      {"D:A.TXT", no_drive},
      {"1:A.TXT", no_drive},
      {"NOPE.TXT", missing},
      {"NODIR\\A.TXT", missing},
      {"SUB\\NOPE.TXT", missing},
      // Its entries cannot be read, so no name in it can be looked up.
      {"unread\\in.txt", {dos_why_host, "Permission denied"}},
      {"SUB", not_file},
      {"SUB\\", not_file},
      {".", not_file},
      {"SUB\\..", not_file},
      {"FIFO", not_file},
      {"FIFOLINK", not_file},
      {"A.TXT\\B.TXT", {dos_why_not_directory, "Not a directory"}},
      {"LOCKED.TXT", {dos_why_host, "Permission denied"}},
      {std::string(dos_path_max + dos_name_max + 1, 'A'), {dos_why_host, "File name too long"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    dos_reset(&tree.base);
    tree.opened.clear();
    EXPECT_EQ(dos_open_read(c.path.c_str()), nullptr);
    EXPECT_EQ(last_failure(), c.expected);
    // Only a file that may open is ever asked to: one a path passes
    // through too, for the archive or image it may be.
    EXPECT_EQ(tree.opened.size(), c.path == "LOCKED.TXT" || c.path == "A.TXT\\B.TXT" ? 1u : 0u);
  }
}

// What changed between reading the directory and opening: the open's
// own finding stands.
TEST_F(DosFailure, WhatChangedBeforeTheOpen) {
  EXPECT_EQ(dos_found("*.*"), (std::vector<std::string>{"A.TXT", "LOCKED.TXT"}));
  tree.root.children[0].kind = dos_kind_other;  // a.txt is a FIFO now
  EXPECT_EQ(dos_open_read("A.TXT"), nullptr);
  EXPECT_EQ(last_failure(), not_file);
  tree.root.children[0].name = "gone";  // and now it is not there at all
  EXPECT_EQ(dos_open_read("A.TXT"), nullptr);
  EXPECT_EQ(last_failure(), missing);
}

// Each failure of an open file gives its host's reason.
TEST_F(DosFailure, ReadStatusAndClose) {
  memory_node file = memory_file("f.dat", "abcdef");
  file.fail_read_after = 2;
  file.fail_status = true;
  file.fail_close = true;
  tree.root.children = {file};
  dos_stream *stream = dos_open_read("F.DAT");
  ASSERT_NE(stream, nullptr);
  bool failed = false;
  EXPECT_EQ(dos_read_all(stream, &failed), "ab");
  EXPECT_TRUE(failed);
  EXPECT_EQ(last_failure(), (failure{dos_why_host, "Input/output error"}));
  dos_file_info info{};
  dos_open_read("NOPE");  // another failure between: the status's own reason follows
  EXPECT_NE(dos_file_status(stream, &info), 0);
  EXPECT_EQ(last_failure(), (failure{dos_why_host, "Input/output error"}));
  dos_open_read("NOPE");
  EXPECT_NE(dos_close(stream), 0);
  EXPECT_EQ(last_failure(), (failure{dos_why_host, "Input/output error"}));
}

// A file is standard output's when its host says it is the same file:
// the same device and inode, and never where the host cannot tell.
TEST_F(DosFailure, WhichFileIsStandardOutput) {
  dos_file_id output;
  // Windows identifies only files on a disk; ctest's output is a pipe.
  if (dos_host_output_id(&output) != 0) GTEST_SKIP() << "standard output is not identifiable here";
  ASSERT_TRUE(output.known);
  memory_node same = memory_file("same.txt", "s"), other = memory_file("other.txt", "o"),
              inode = memory_file("inode.txt", "i"), none = memory_file("none.txt", "n");
  same.id = output;
  other.id = {true, output.device + 1, output.inode};
  inode.id = {true, output.device, output.inode + 1};
  tree.root.children = {same, other, inode, none};
  const struct {
    const char *name;
    bool is_output;
  } cases[] = {{"SAME.TXT", true}, {"OTHER.TXT", false}, {"INODE.TXT", false}, {"NONE.TXT", false}};
  for (const auto &c : cases) {
    dos_stream *stream = dos_open_read(c.name);
    ASSERT_NE(stream, nullptr) << c.name;
    bool is_output = !c.is_output;
    EXPECT_EQ(dos_is_output(stream, &is_output), 0);
    EXPECT_EQ(is_output, c.is_output) << c.name;
    EXPECT_EQ(dos_close(stream), 0);
  }
  FILE *other_stream_file = tmpfile();
  ASSERT_NE(other_stream_file, nullptr);
  // Only compared with the layer's own, never read.
  auto *other_stream = reinterpret_cast<dos_stream *>(other_stream_file);
  bool is_output = false;
  EXPECT_NE(dos_is_output(other_stream, &is_output), 0) << "not one of the layer's";
  fclose(other_stream_file);
}

}  // namespace
