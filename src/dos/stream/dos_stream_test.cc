// Found files as streams over trees in memory: what is opened and what
// never is, each failure a file can have, and reading a cold search ahead
// of its turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

// The depth the layer reads ahead to (dos_ahead_depth) and how often a
// cached search asks the cache alone (dos_probe_interval).
constexpr int ahead_depth = 32;
constexpr int probe_interval = 32;

std::string numbered(int i) {
  char name[24];
  snprintf(name, sizeof name, "F%03d.DAT", i);
  return name;
}

std::string bytes_of(int i) { return "file " + std::to_string(i) + " of the search"; }

names numbered_range(int first, int last) {
  names range;
  for (int i = first; i < last; ++i) range.push_back(numbered(i));
  return range;
}

// What a run lists for a search: each found file's bytes, or "(open)"
// when it cannot be opened; after_each is called once each file is done.
names list_search(const std::string &spec, unsigned attributes = dos_testing_files,
                  const std::function<void(size_t)> &after_each = nullptr) {
  names listed;
  dos_find_record record;
  for (int r = dos_find_first(spec.c_str(), attributes, &record); r == 0;
       r = dos_find_next(&record)) {
    dos_stream *stream = dos_open_read(record.name);
    listed.push_back(stream == nullptr ? "(open)" : dos_read_all(stream));
    if (stream != nullptr) {
      EXPECT_EQ(dos_close(stream), 0);
    }
    if (after_each) after_each(listed.size());
  }
  return listed;
}

TEST_F(DosTree, OpensFilesAndNothingElse) {
  const dos_stamp when = dos_testing_stamp(946782240);
  memory_node link = memory_file("link", "linked");
  link.listed_unknown = true;
  memory_node fifo = memory_file("fifo", "");
  fifo.kind = dos_kind_other;
  tree.root.children = {memory_file("a.txt", "abc", when), link, fifo,
                        memory_directory("sub", {memory_file("x.dat", "x")}),
                        memory_file("c:a.txt", "not drive C:")};
  dos_stream *stream = dos_open_read("A.TXT");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dos_read_all(stream), "abc");
  dos_file_info info{};
  ASSERT_EQ(dos_file_status(stream, &info), 0);
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(info.modified.kind, dos_stamp_calendar);
  EXPECT_EQ(info.modified.calendar, 946782240);
  int64_t delivered = -1;
  ASSERT_EQ(dos_bytes_read(stream, &delivered), 0);
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(dos_close(stream), 0);

  stream = dos_open_read("LINK");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dos_read_all(stream), "linked");
  EXPECT_EQ(dos_close(stream), 0);

  // A FIFO, a directory and what names none are never even asked for.
  for (const char *path : {"FIFO", "SUB", "NOTHERE", "\\", ".", "..", "SUB\\..", "D:A.TXT"})
    EXPECT_EQ(dos_open_read(path), nullptr) << path;
  EXPECT_EQ(tree.opened, (names{"a.txt", "link"}));

  // After a search of the current directory, "C:X" still means drive C:.
  tree.current = 0;
  dos_reset(&tree.base);
  EXPECT_EQ(dos_found("*.*"), (names{"A.TXT", "C_7AE5~1.TXT", "LINK"}));
  stream = dos_open_read("C:A.TXT");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dos_read_all(stream), "abc");
  EXPECT_EQ(dos_close(stream), 0);

  // A stream the layer did not open is none of its own.
  FILE *other_file = tmpfile();
  ASSERT_NE(other_file, nullptr);
  // Only compared with the layer's own, never read.
  auto *other = reinterpret_cast<dos_stream *>(other_file);
  EXPECT_NE(dos_file_status(other, &info), 0);
  EXPECT_NE(dos_bytes_read(other, &delivered), 0);
  EXPECT_NE(dos_close(other), 0);
  fclose(other_file);
}

// Every way a file can fail, one row each, as the program meets them:
// open, read, status after the read, close.
TEST_F(DosTree, EachFailureOfAFile) {
  const struct {
    const char *what;
    void (*fault)(memory_node *);
    std::string bytes;  // what the reads give
    int64_t delivered;
    bool opens, read_fails, status_fails, close_fails;
  } cases[] = {
      {"none", [](memory_node *) {}, "abcdef", 6, true, false, false, false},
      {"open", [](memory_node *n) { n->fail_open = true; }, "", 0, false, false, false, false},
      {"read at once", [](memory_node *n) { n->fail_read_after = 0; }, "", 0, true, true, false,
       false},
      {"read after 2", [](memory_node *n) { n->fail_read_after = 2; }, "ab", 2, true, true, false,
       false},
      {"status", [](memory_node *n) { n->fail_status = true; }, "abcdef", 6, true, false, true,
       false},
      {"close", [](memory_node *n) { n->fail_close = true; }, "abcdef", 6, true, false, false,
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_reset(&tree.base);
    memory_node file = memory_file("F.DAT", "abcdef");
    c.fault(&file);
    tree.root.children = {file};
    dos_stream *stream = dos_open_read("F.DAT");
    ASSERT_EQ(stream != nullptr, c.opens);
    if (stream == nullptr) continue;
    setvbuf(stream, nullptr, _IONBF, 0);  // each fread one read of the file
    bool failed = false;
    EXPECT_EQ(dos_read_all(stream, &failed), c.bytes);
    EXPECT_EQ(failed, c.read_fails);
    int64_t delivered = -1;
    ASSERT_EQ(dos_bytes_read(stream, &delivered), 0);
    EXPECT_EQ(delivered, c.delivered);
    dos_file_info info{};
    EXPECT_EQ(dos_file_status(stream, &info) != 0, c.status_fails);
    EXPECT_EQ(dos_close(stream) != 0, c.close_fails);
  }
}

// A medium that gives details opens an entry by its key, which must stay
// with its entry when the layer names and sorts them.
TEST_F(DosTree, DetailsStayWithTheirEntries) {
  tree.detailed = true;
  tree.root.children = {memory_file("c.txt", "ccc", dos_testing_stamp(3)),
                        memory_file("a.txt", "a", dos_testing_stamp(1)),
                        memory_directory("sub", {}),
                        memory_file("b.txt", "bb", dos_testing_stamp(2))};
  EXPECT_EQ(list_search("*.TXT"), (names{"a", "bb", "ccc"}));
  for (const char *name : {"A.TXT", "B.TXT", "C.TXT"}) {
    dos_stream *stream = dos_open_read(name);
    ASSERT_NE(stream, nullptr);
    dos_file_info info{};
    ASSERT_EQ(dos_file_status(stream, &info), 0);
    EXPECT_EQ(info.size, name[0] - 'A' + 1);
    EXPECT_EQ(info.modified.calendar, name[0] - 'A' + 1);
    EXPECT_EQ(dos_close(stream), 0);
  }
}

class DosReadAhead : public DosTree {
 protected:
  // count files F000.DAT..., each cached (cached -1) or not (0).
  void make_files(int count, int64_t cached) {
    tree.root.children.clear();
    for (int i = 0; i < count; ++i) {
      tree.root.children.push_back(memory_file(numbered(i), bytes_of(i)));
      tree.root.children.back().cached = cached;
    }
  }
  memory_node &file(int i) { return tree.root.children[static_cast<size_t>(i)]; }
  names expected_bytes(int count) {
    names bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(bytes_of(i));
    return bytes;
  }
};

// On a cached tree only every interval's first file asks the cache alone,
// and nothing is hinted or held ahead.
TEST_F(DosReadAhead, CachedSearchesOnlyProbe) {
  make_files(100, -1);
  EXPECT_EQ(list_search("*.DAT"), expected_bytes(100));
  EXPECT_EQ(tree.probed, (names{numbered(0), numbered(probe_interval), numbered(2 * probe_interval),
                                numbered(3 * probe_interval)}));
  EXPECT_EQ(tree.hinted, names{});
  EXPECT_EQ(tree.most_files_open, 1);
}

// The first read that would wait makes the search cold: the next files,
// up to the depth past the turn, are opened and hinted in order, each
// handed over at its turn, and the listing is the cached one.
TEST_F(DosReadAhead, ColdSearchesReadAhead) {
  const struct {
    const char *what;
    int cached_files;  // the first files are cached, the rest not
    int64_t cached;    // the bytes of the rest that are cached
    names probed;
    int first_hinted;
  } cases[] = {
      {"cold from the start", 0, 0, {numbered(0)}, 1},
      {"the first read stops short", 0, 5, {numbered(0)}, 1},
      {"cold from the third probe", 40, 0,
       {numbered(0), numbered(probe_interval), numbered(2 * probe_interval)},
       2 * probe_interval + 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_reset(&tree.base);
    tree.probed.clear();
    tree.hinted.clear();
    tree.opened.clear();
    tree.most_files_open = 0;
    make_files(100, c.cached);
    for (int i = 0; i < c.cached_files; ++i) file(i).cached = -1;
    EXPECT_EQ(list_search("*.DAT"), expected_bytes(100));
    EXPECT_EQ(tree.probed, c.probed);
    EXPECT_EQ(tree.hinted, numbered_range(c.first_hinted, 100));
    EXPECT_EQ(tree.opened, numbered_range(0, 100)) << "each file opened once";
    EXPECT_EQ(tree.most_files_open, ahead_depth + 1) << "the turn's file and the depth";
    EXPECT_EQ(tree.files_open, 0);
  }
}

// A read from the cache alone also fails for bytes the host has busy. A
// host that can tell which bytes it holds is asked, and a file it holds
// leaves the search cached; one that cannot tell has the next file probed
// too, and only two probes in a row that would wait make the search cold.
TEST_F(DosReadAhead, OnlyMissingBytesMakeASearchCold) {
  const struct {
    const char *what;
    int64_t cached;   // of every file
    names busy;       // files whose first cached read fails though held
    names probed;
    int first_hinted;  // 100: none
    bool can_tell;
  } cases[] = {
      {"busy, told held", -1, {numbered(0)},
       {numbered(0), numbered(probe_interval), numbered(2 * probe_interval),
        numbered(3 * probe_interval)},
       100, true},
      {"busy, cannot tell", -1, {numbered(0)},
       {numbered(0), numbered(1), numbered(1 + probe_interval), numbered(1 + 2 * probe_interval),
        numbered(1 + 3 * probe_interval)},
       100, false},
      {"two busy in a row, cannot tell", -1, {numbered(0), numbered(1)},
       {numbered(0), numbered(1)}, 2, false},
      {"busy apart, cannot tell", -1, {numbered(0), numbered(1 + probe_interval)},
       {numbered(0), numbered(1), numbered(1 + probe_interval), numbered(2 + probe_interval),
        numbered(2 + 2 * probe_interval), numbered(2 + 3 * probe_interval)},
       100, false},
      {"cold, told missing", 0, {}, {numbered(0)}, 1, true},
      {"cold, cannot tell", 0, {}, {numbered(0), numbered(1)}, 2, false},
      {"stops short, cannot tell", 5, {}, {numbered(0), numbered(1)}, 2, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_reset(&tree.base);
    tree.probed.clear();
    tree.hinted.clear();
    tree.can_tell = c.can_tell;
    make_files(100, c.cached);
    for (memory_node &node : tree.root.children)
      node.busy = std::find(c.busy.begin(), c.busy.end(), node.name) != c.busy.end();
    EXPECT_EQ(list_search("*.DAT"), expected_bytes(100));
    EXPECT_EQ(tree.probed, c.probed);
    EXPECT_EQ(tree.hinted, numbered_range(c.first_hinted, 100));
  }
}

// Files held ahead are listed as they were when opened, files not yet
// opened as they are at their turn; one that fails to open ahead is
// tried again at its turn; directories are never opened.
TEST_F(DosReadAhead, FilesChangedWhileHeldAhead) {
  make_files(100, 0);
  file(3).fail_open = true;  // fails ahead and at its turn
  file(10) = memory_directory(numbered(10), {});
  // After the first file's read, 1 to 32 are held: some of those change,
  // and some beyond.
  auto change = [&](size_t done) {
    if (done != 1) return;
    for (int i : {5, 40}) file(i).bytes = "replaced";
    for (int i : {6, 45}) file(i).fail_open = true;
  };
  const names listed = list_search("*.DAT", dos_testing_files | dos_attr_directory, change);
  names expected = expected_bytes(100);
  expected[3] = expected[10] = expected[45] = "(open)";
  expected[40] = "replaced";
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(std::count(tree.opened.begin(), tree.opened.end(), numbered(10)), 0)
      << "a directory is never asked to open as a file";
  EXPECT_EQ(std::count(tree.opened.begin(), tree.opened.end(), numbered(3)), 2)
      << "ahead, then at its turn";
  EXPECT_EQ(tree.files_open, 0);
}

// A search given up part-way, or ended, holds nothing open.
TEST_F(DosReadAhead, NothingIsHeldPastItsSearch) {
  make_files(100, 0);
  tree.root.children.push_back(memory_file("OTHER.TXT", "other"));
  dos_find_record record;
  ASSERT_EQ(dos_find_first("*.DAT", dos_testing_files, &record), 0);
  dos_stream *stream = dos_open_read(record.name);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dos_read_all(stream), bytes_of(0));
  EXPECT_EQ(dos_close(stream), 0);
  EXPECT_EQ(tree.files_open, ahead_depth);
  // Turns that pass unopened close what was held for them.
  for (int turn = 1; turn <= 5; ++turn) ASSERT_EQ(dos_find_next(&record), 0);
  EXPECT_STREQ(record.name, numbered(5).c_str());
  EXPECT_EQ(tree.files_open, ahead_depth - 4);
  EXPECT_EQ(dos_found("*.TXT"), names{"OTHER.TXT"});
  EXPECT_EQ(tree.files_open, 0);

  ASSERT_EQ(dos_find_first("F09*.DAT", dos_testing_files, &record), 0);
  for (int r = 0; r == 0; r = dos_find_next(&record)) {
    stream = dos_open_read(record.name);
    ASSERT_NE(stream, nullptr);
    dos_read_all(stream);
    EXPECT_EQ(dos_close(stream), 0);
  }
  EXPECT_EQ(tree.files_open, 0);
}

// Files opened by path, as -c opens them, with the next ones told
// beforehand: on a cold tree those are opened and hinted ahead, each
// handed over at its turn as it was when opened, in this directory or
// another; a path opened out of turn forgets every one told.
TEST_F(DosReadAhead, ToldPathsReadAhead) {
  make_files(60, 0);
  tree.root.children.push_back(memory_directory("SUB", {memory_file("IN.DAT", "inner")}));
  tree.root.children.back().children[0].cached = 0;
  names paths;
  for (int i = 0; i < 60; ++i) paths.push_back(numbered(i));
  paths.insert(paths.begin() + 40, "SUB\\IN.DAT");
  size_t told = 0;
  auto tell = [&](size_t upto) {
    for (; told < std::min(upto, paths.size()); ++told)
      ASSERT_EQ(dos_expect_open(paths[told].c_str()), 0);
  };
  names listed;
  for (size_t i = 0; i < paths.size(); ++i) {
    tell(i + 1 + ahead_depth);
    dos_stream *stream = dos_open_read(paths[i].c_str());
    ASSERT_NE(stream, nullptr) << paths[i];
    listed.push_back(dos_read_all(stream));
    EXPECT_EQ(dos_close(stream), 0);
    if (i == 0) file(20).bytes = "changed while held";
  }
  names expected = expected_bytes(60);
  expected.insert(expected.begin() + 40, "inner");
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(tree.probed, names{numbered(0)});
  names hinted(paths.begin() + 1, paths.end());
  hinted[39] = "IN.DAT";
  EXPECT_EQ(tree.hinted, hinted);
  EXPECT_EQ(tree.most_files_open, ahead_depth + 1);
  dos_expect_open(nullptr);
  EXPECT_EQ(tree.files_open, 0);

  // Out of turn: what was told is forgotten, and its files closed.
  dos_reset(&tree.base);
  tree.hinted.clear();
  make_files(60, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(dos_expect_open(numbered(i).c_str()), 0);
  dos_stream *stream = dos_open_read(numbered(0).c_str());
  ASSERT_NE(stream, nullptr);
  dos_read_all(stream);
  dos_close(stream);
  EXPECT_EQ(tree.files_open, ahead_depth);
  stream = dos_open_read(numbered(50).c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(tree.files_open, 1) << "only the file opened out of turn";
  EXPECT_EQ(dos_read_all(stream), bytes_of(50));
  dos_close(stream);
}

// A listed path's other readings (dos_listed_other), opened between the
// told paths as -c tries a made name's other files, leave the paths told
// and what is held for them: the next told path is still handed over.
TEST_F(DosReadAhead, OtherReadingsKeepTheToldPaths) {
  make_files(60, 0);
  tree.root.children.push_back(memory_file("Game save 1402.sav", "1402"));
  tree.root.children.push_back(memory_file("Game save 2000.sav", "2000"));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(dos_expect_open(numbered(i).c_str()), 0);
  dos_stream *stream = dos_open_read(numbered(0).c_str());
  ASSERT_NE(stream, nullptr);
  dos_read_all(stream);
  dos_close(stream);
  char other[64];
  ASSERT_EQ(dos_listed_other("GAB5B9~1.SAV", 0, other, sizeof other), 0);
  EXPECT_STREQ(other, "GAB5B9~2.SAV");
  EXPECT_NE(dos_listed_other("GAB5B9~1.SAV", 1, other, sizeof other), 0);
  stream = dos_open_read(other);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(tree.files_open, ahead_depth + 1) << "the files held ahead stay";
  EXPECT_EQ(dos_read_all(stream), "2000");
  dos_close(stream);
  dos_listed_other(nullptr, 0, nullptr, 0);
  for (int i = 1; i < 40; ++i) {
    stream = dos_open_read(numbered(i).c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dos_read_all(stream), bytes_of(i));
    dos_close(stream);
  }
  ASSERT_FALSE(tree.hinted.empty());
  EXPECT_EQ(tree.hinted.back(), numbered(39)) << "the told paths are still fetched ahead";
  EXPECT_EQ(tree.files_open, 0);
}

}  // namespace
