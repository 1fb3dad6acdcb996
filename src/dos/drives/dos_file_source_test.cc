// Sources read from files on other drives: what they hold in memory
// together stays within the layer's budget, one copy serves every source
// of a file, and a file the budget has no room for reads the same, in
// order.

#include "dos/drives/dos_file_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos_state.h"
#include "dos/media/zip_medium.h"
#include "dos/names/dos_path.h"
#include "dos/testing/dos_testing.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

class DosFileSource : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    dos_layer.held.most = 3 * mib;
    disk.detailed = true;
  }
  void TearDown() override {
    DosTree::TearDown();
    EXPECT_EQ(dos_layer.held.taken, 0u) << "all that was taken is given back";
  }

  // The source of the file path names on A:, or null.
  dos_source *open(const std::string &path) {
    dos_path parsed;
    char why[128] = "";
    dos_source *source = nullptr;
    EXPECT_EQ(dos_parse_path(path.c_str(), dos_path_max, &parsed), 0);
    EXPECT_EQ(dos_file_source_open(dos_layer.drives[0], parsed, &source, why, sizeof why), 0)
        << path << ": " << why;
    return source;
  }

  static bool held(dos_source *source) {
    return source->calls->view(source, 0, static_cast<size_t>(source->size)) != nullptr;
  }

  // What source gives at offset, size bytes, read as a medium reads it.
  static std::string read_at(dos_source *source, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    bytes.resize(source->calls->read_at(source, offset, bytes.data(), size));
    return bytes;
  }

  memory_volume disk;
};

// Five files of 1 MiB under a budget of 3: the first three are held, the
// other two read in order, at every place as the file holds it; a second
// source of a file held shares its copy.
TEST_F(DosFileSource, FilesPastTheBudgetAreReadInOrder) {
  std::vector<std::string> contents;
  for (const char *name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN", "E.BIN"}) {
    contents.push_back(pattern_bytes(name, mib));
    disk.root.children.push_back(memory_file(name, contents.back()));
  }
  ASSERT_EQ(dos_mount_volume('A', &disk.base), 0);
  std::vector<dos_source *> sources;
  for (const char *path : {"A:\\A.BIN", "A:\\B.BIN", "A:\\C.BIN", "A:\\D.BIN", "A:\\E.BIN"}) {
    sources.push_back(open(path));
    ASSERT_NE(sources.back(), nullptr);
    EXPECT_LE(dos_layer.held.taken, dos_layer.held.most);
  }
  EXPECT_EQ(dos_layer.held.taken, 3 * mib);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(held(sources[i]), i < 3);
    // Forward, back to the start, and into the middle.
    for (const uint64_t at : {mib - 100, uint64_t{0}, mib / 2, mib / 2 + 7, uint64_t{5}}) {
      SCOPED_TRACE(at);
      EXPECT_TRUE(read_at(sources[i], at, 64) == contents[i].substr(at, 64));
    }
    EXPECT_EQ(read_at(sources[i], mib - 10, 64).size(), 10u);
  }
  dos_source *again = open("A:\\A.BIN");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(held(again));
  EXPECT_EQ(dos_layer.held.taken, 3 * mib);
  sources[0]->calls->close(sources[0]);
  EXPECT_EQ(dos_layer.held.taken, 3 * mib) << "the copy stays while a source of it is open";
  again->calls->close(again);
  EXPECT_EQ(dos_layer.held.taken, 2 * mib);
  // The room let go of is there for the next file.
  dos_source *next = open("A:\\E.BIN");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(held(next));
  next->calls->close(next);
  for (size_t i = 1; i < sources.size(); ++i) sources[i]->calls->close(sources[i]);
}

// What a source vouches for, so that the listings of a volume read from
// it are kept: a copy held whole for itself, every copy apart; a file read
// in order as its host's opening does; a packed entry read in order as
// the archive's own source does, here nothing.
TEST_F(DosFileSource, SourcesVouchForTheirBytes) {
  disk.root.children = {memory_file("A.BIN", pattern_bytes("a", mib)),
                        memory_file("B.BIN", pattern_bytes("b", mib)),
                        memory_file("BIG.BIN", pattern_bytes("big", 4 * mib))};
  ASSERT_EQ(dos_mount_volume('A', &disk.base), 0);
  auto stamp = [](dos_source *source, uint64_t version[2]) {
    return source->calls->stamp(source, version);
  };
  dos_source *a = open("A:\\A.BIN");
  dos_source *b = open("A:\\B.BIN");
  dos_source *big = open("A:\\BIG.BIN");
  ASSERT_TRUE(a != nullptr && b != nullptr && big != nullptr);
  ASSERT_TRUE(held(a) && held(b) && !held(big));
  uint64_t first[2], again[2], other[2];
  for (dos_source *source : {a, big}) {
    ASSERT_EQ(stamp(source, first), 0);
    ASSERT_EQ(stamp(source, again), 0);
    EXPECT_TRUE(first[0] == again[0] && first[1] == again[1]);
  }
  ASSERT_EQ(stamp(a, first), 0);
  ASSERT_EQ(stamp(b, other), 0);
  EXPECT_FALSE(first[0] == other[0] && first[1] == other[1]);
  for (dos_source *source : {a, b, big}) source->calls->close(source);
  dos_reset(&tree.base);
  dos_layer.held.most = 3 * mib;

  const std::string bytes = pattern_bytes("packed", 4 * mib);
  dos_source *archive = memory_source_make(
      zip_build({{"PACKED.BIN", bytes, 8}, {"SMALL.BIN", "small", 8}}), nullptr);
  dos_volume *volume = nullptr;
  dos_bid bid;
  ASSERT_EQ(zip_medium.probe_source(archive, &volume, &bid), dos_probe_accepted);
  ASSERT_EQ(dos_mount_volume('A', volume), 0);
  dos_layer.held.most = 3 * mib;
  dos_source *packed = open("A:\\PACKED.BIN");
  dos_source *small = open("A:\\SMALL.BIN");
  ASSERT_TRUE(packed != nullptr && small != nullptr);
  EXPECT_NE(stamp(packed, first), 0);
  EXPECT_EQ(stamp(small, first), 0);
  packed->calls->close(packed);
  small->calls->close(small);
  dos_reset();
  zip_medium.close_volume(volume);
  archive->calls->close(archive);
}

// Archives met inside paths: one that nothing uses any more is let go of
// when the next needs its room, so that the next is held.
TEST_F(DosFileSource, InnerDrivesMakeRoomForTheNext) {
  const std::string x = zip_build({{"X.BIN", pattern_bytes("x", 2 * mib)}});
  const std::string y = zip_build({{"Y.BIN", pattern_bytes("y", 2 * mib + 4096)}});
  disk.root.children = {memory_file("X.ZIP", x), memory_file("Y.ZIP", y)};
  ASSERT_EQ(dos_mount_volume('A', &disk.base), 0);
  EXPECT_EQ(dos_found("A:\\X.ZIP\\*.*"), std::vector<std::string>{"X.BIN"});
  EXPECT_EQ(dos_layer.held.taken, x.size());
  EXPECT_EQ(dos_found("A:\\*.*"), (std::vector<std::string>{"X.ZIP", "Y.ZIP"}));
  EXPECT_EQ(dos_found("A:\\Y.ZIP\\*.*"), std::vector<std::string>{"Y.BIN"});
  EXPECT_EQ(dos_layer.held.taken, y.size());
  ASSERT_EQ(dos_layer.inner.kept.size(), 1u);
  EXPECT_EQ(dos_layer.inner.kept.front().path.last, "Y.ZIP");
}

// Lines that each differ, so that bytes read from a wrong place show.
std::string numbered_lines(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the file\n";
  text.resize(size);
  return text;
}

// Files of 9 MiB in an archive, under a budget of 8: a read that goes back
// takes in what lies between the place its decoder kept nearest before
// and the offset, never the data from its start; and reads that come and
// go between two parts of a file take in little more than the data once.
// Read from the start again each time, they took in the data up to the
// offset at every read that went back.
TEST_F(DosFileSource, ReadsThatGoBackDecodeFromTheNearestPlace) {
  const std::string bytes = numbered_lines(size_t{9} << 20);
  const std::vector<zip_fixture_entry> entries = {
      {"STORED.BIN", bytes, 0}, {"DEFLATED.BIN", bytes, 8}, {"BZIP2.BIN", bytes, 12}};
  uint64_t read = 0;
  dos_source *archive = memory_source_make(zip_build(entries), &read);
  dos_volume *volume = nullptr;
  dos_bid bid;
  ASSERT_EQ(zip_medium.probe_source(archive, &volume, &bid), dos_probe_accepted);
  ASSERT_EQ(dos_mount_volume('A', volume), 0);
  dos_layer.held.most = 8 * mib;
  const uint64_t size = bytes.size();
  for (const zip_fixture_entry &e : entries) {
    SCOPED_TRACE(e.name);
    const uint64_t packed = e.method == 0 ? size : e.method == 8 ? zip_deflate(bytes).size()
                                                                 : zip_bzip2(bytes).size();
    dos_source *source = open("A:\\" + e.name);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(held(source));
    EXPECT_TRUE(read_at(source, size - 100, 100) == bytes.substr(size - 100));
    for (const uint64_t at : {size * 3 / 4, size / 2 + 4096, uint64_t{1000}}) {
      SCOPED_TRACE(at);
      const uint64_t before = read;
      EXPECT_TRUE(read_at(source, at, 4096) == bytes.substr(at, 4096));
      EXPECT_LT(read - before, packed / 2);
    }
    const uint64_t before = read;
    for (uint64_t i = 0; i < 64; ++i) {
      for (const uint64_t at : {(uint64_t{1} << 20) + i * 65536, size - (uint64_t{3} << 20) + i * 32768}) {
        ASSERT_TRUE(read_at(source, at, 4096) == bytes.substr(at, 4096)) << i;
        ASSERT_LE(dos_layer.held.taken, dos_layer.held.most);
      }
    }
    EXPECT_LT(read - before, 2 * packed);
    source->calls->close(source);
  }
  dos_reset();
  zip_medium.close_volume(volume);
  archive->calls->close(archive);
}

}  // namespace
