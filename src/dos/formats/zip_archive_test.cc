// The central directory reader over archives from the test encoders
// (zip_fixtures.h), each bent in one field: every archive it cannot read
// is refused with its reason, or not taken for a ZIP archive at all.

#include "dos/formats/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dos/testing/memory_host.h"
#include "zip_fixtures.h"

namespace {

// Sizes from PKWARE's format notes: the end record, the ZIP64 locator.
constexpr size_t end_size = 22, locator_size = 20;

void put_le(std::string *bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// A ZIP64 locator, placed just before the end record: the number of disks
// it gives, and the ZIP64 end record it points to (none is there).
void add_locator(std::string *archive, uint32_t disks) {
  std::string locator("PK\6\7", 4);
  locator.resize(locator_size, '\0');
  put_le(&locator, 16, disks, 4);
  archive->insert(archive->size() - end_size, locator);
}

// Zeros, then tail: a large source that takes no memory, counting what is
// read of it.
struct zeros_source {
  dos_source base;
  std::string tail;
  uint64_t read = 0, largest = 0;
};

size_t zeros_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  auto *zeros = reinterpret_cast<zeros_source *>(source);
  if (offset >= source->size) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, source->size - offset));
  zeros->read += size;
  zeros->largest = std::max<uint64_t>(zeros->largest, size);
  const uint64_t tail_at = source->size - zeros->tail.size();
  auto *out = static_cast<char *>(buffer);
  for (size_t i = 0; i < size; ++i)
    out[i] = offset + i < tail_at ? '\0' : zeros->tail[offset + i - tail_at];
  return size;
}

const dos_source_calls zeros_calls = {
    .read_at = zeros_read_at, .stamp = nullptr, .close = nullptr, .open_sibling = nullptr,
    .view = nullptr};

TEST(ZipArchive, RefusesWhatItCannotRead) {
  const std::string plain = zip_build({{"A.TXT", "abc", 0}, {"B.TXT", "bcd", 8}});
  const size_t end = plain.size() - end_size;
  const size_t central = plain.find(std::string("PK\1\2", 4));
  ASSERT_NE(central, std::string::npos);
  struct refusal_case {
    const char *what;
    std::function<void(std::string *)> bend;
    int result;
    std::string why;
  };
  const std::string spanned = "spanned or split archive";
  const std::string damaged = "damaged archive (central directory)";
  const std::vector<refusal_case> cases = {
      {"as built", [](std::string *) {}, zip_archive_read_ok, ""},
      {"not this disk", [&](std::string *a) { put_le(a, end + 4, 1, 2); }, zip_archive_refused,
       spanned},
      {"directory on another disk", [&](std::string *a) { put_le(a, end + 6, 1, 2); },
       zip_archive_refused, spanned},
      {"fewer entries on this disk", [&](std::string *a) { put_le(a, end + 8, 1, 2); },
       zip_archive_refused, spanned},
      {"entry begun on another disk", [&](std::string *a) { put_le(a, central + 34, 1, 2); },
       zip_archive_refused, spanned},
      {"more entries than the directory holds",
       [&](std::string *a) {
         put_le(a, end + 8, 90, 2);
         put_le(a, end + 10, 90, 2);
       },
       zip_archive_refused, damaged},
      {"directory larger than the archive",
       [&](std::string *a) { put_le(a, end + 12, 0xFFFFFF00, 4); }, zip_archive_refused, damaged},
      {"directory said to begin after it does",
       [&](std::string *a) { put_le(a, end + 16, central + 1, 4); }, zip_archive_refused, damaged},
      {"central header without its signature", [&](std::string *a) { (*a)[central] = 'Q'; },
       zip_archive_refused, damaged},
      {"name past the directory", [&](std::string *a) { put_le(a, central + 28, 60000, 2); },
       zip_archive_refused, damaged},
      {"ZIP64 locator of two disks", [](std::string *a) { add_locator(a, 2); },
       zip_archive_refused, spanned},
      {"ZIP64 locator without its end record", [](std::string *a) { add_locator(a, 1); },
       zip_archive_refused, "damaged archive (ZIP64 end record)"},
      {"comment longer than what follows",
       [&](std::string *a) { put_le(a, end + 20, 1, 2); }, zip_archive_not_zip, ""},
      {"no end record", [&](std::string *a) { (*a)[end] = 'Q'; }, zip_archive_not_zip, ""},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = plain;
    c.bend(&bytes);
    dos_source *source = memory_source_make(bytes);
    zip_archive archive{};
    char why[128] = "";
    EXPECT_EQ(zip_archive_read(source, &archive, why, sizeof why), c.result);
    EXPECT_EQ(why, c.why);
    if (c.result == zip_archive_read_ok) {
      EXPECT_EQ(archive.entries.size(), 2u);
    }
    source->calls->close(source);
  }
}

// Archives ended in every way PKWARE's notes allow, and one whose sizes no
// source can hold: what is read, or refused with what reason.
TEST(ZipArchive, EndsItFindsAndSizesItRefuses) {
  const std::vector<zip_fixture_entry> two = {{"A.TXT", "abc", 0}, {"B.TXT", "bcd", 8}};
  zip_fixture_end zip64;
  zip64.zip64 = true;
  zip_fixture_end sector = zip64;
  sector.zip64_sector = std::string("\x99\x00\x08\x00", 4) + std::string(8, 'x');
  // An empty archive's end record inside the comment: the record found
  // last from the start, but not the one whose comment reaches the end.
  zip_fixture_end commented;
  commented.comment = "made with " + zip_build({}) + " inside";
  // Comments that end as an end record does: an empty archive's, its own
  // comment empty; and one whose comment, too, reaches the end.
  zip_fixture_end ending;
  ending.comment = "made with " + zip_build({});
  zip_fixture_end reaching;
  std::string inner = zip_build({});
  inner[20] = 6;
  reaching.comment = "made with " + inner + " after";
  zip_fixture_entry huge{"HUGE.TXT", "abc", 0};
  huge.zip64_size = uint64_t{1} << 63;
  zip_fixture_entry largest = huge;
  largest.zip64_size = (uint64_t{1} << 63) - 1;
  struct end_case {
    const char *what;
    std::string archive;
    int result;
    std::string why;
    std::vector<std::string> names;
  };
  const std::string program = "MZ" + std::string(300, '\x90');
  const std::vector<end_case> cases = {
      {"ZIP64", zip_build(two, "", zip64), zip_archive_read_ok, "", {"A.TXT", "B.TXT"}},
      {"ZIP64 after a program", zip_build(two, program, zip64), zip_archive_read_ok, "",
       {"A.TXT", "B.TXT"}},
      {"ZIP64 with an extensible data sector", zip_build(two, "", sector), zip_archive_read_ok, "",
       {"A.TXT", "B.TXT"}},
      {"comment holding an end record", zip_build(two, "", commented), zip_archive_read_ok, "",
       {"A.TXT", "B.TXT"}},
      {"comment ending in an end record", zip_build(two, "", ending), zip_archive_read_ok, "",
       {"A.TXT", "B.TXT"}},
      {"comment holding an end record that reaches the end too", zip_build(two, "", reaching),
       zip_archive_read_ok, "", {"A.TXT", "B.TXT"}},
      {"bytes after the archive", zip_build(two) + std::string(100, '\0'), zip_archive_read_ok, "",
       {"A.TXT", "B.TXT"}},
      {"ZIP64 size of 2^63 - 1", zip_build({largest}), zip_archive_read_ok, "", {"HUGE.TXT"}},
      {"ZIP64 size of 2^63", zip_build({huge}), zip_archive_refused,
       "damaged archive (an entry's size is 2^63 bytes or more)", {}},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.what);
    dos_source *source = memory_source_make(c.archive);
    zip_archive archive{};
    char why[128] = "";
    EXPECT_EQ(zip_archive_read(source, &archive, why, sizeof why), c.result);
    EXPECT_EQ(why, c.why);
    std::vector<std::string> names;
    for (const zip_entry &entry : archive.entries) names.push_back(entry.name);
    EXPECT_EQ(names, c.names);
    source->calls->close(source);
  }
}

// A directory said to be large is read a piece at a time and refused at
// the first piece that is no directory, taking no more memory than that
// piece; one that is a directory is read until its entries would take
// more than an archive's table may.
TEST(ZipArchive, ReadsTheDirectoryInPieces) {
  // Zeros where a directory of 64 MiB is said to be, then the records.
  constexpr uint64_t claim = uint64_t{64} << 20, zeros = claim + 4096;
  zip_fixture_end zip64;
  zip64.zip64 = true;
  zeros_source sparse{{&zeros_calls, 0}, zip_build({}, "", zip64)};
  sparse.base.size = zeros + sparse.tail.size();
  put_le(&sparse.tail, 24, 1000, 8);  // entries on this disk, and in all
  put_le(&sparse.tail, 32, 1000, 8);
  put_le(&sparse.tail, 40, claim, 8);
  put_le(&sparse.tail, 48, zeros - claim, 8);
  put_le(&sparse.tail, 56 + 8, zeros, 8);  // the locator's offset of the ZIP64 end record
  zip_archive archive{};
  char why[128] = "";
  EXPECT_EQ(zip_archive_read(&sparse.base, &archive, why, sizeof why), zip_archive_refused);
  EXPECT_STREQ(why, "damaged archive (central directory)");
  EXPECT_LE(sparse.largest, uint64_t{256} << 10);
  EXPECT_LE(sparse.read, uint64_t{1} << 20);

  std::vector<zip_fixture_entry> many;
  char name[16];
  for (int i = 0; i < 12000; ++i) {
    snprintf(name, sizeof name, "F%d.TXT", i);
    many.push_back({name, "", 0});
  }
  const std::string bytes = zip_build(many);
  struct table_case {
    size_t table_max;
    int result;
    std::string why;
    size_t entries;
  };
  const std::vector<table_case> cases = {
      {zip_archive_table_max, zip_archive_read_ok, "", many.size()},
      {size_t{1} << 20, zip_archive_refused,
       "central directory too large (its entries take over 1 MiB)", 0},
  };
  for (const table_case &c : cases) {
    dos_source *source = memory_source_make(bytes);
    archive = {};
    archive.table_max = c.table_max;
    why[0] = '\0';
    EXPECT_EQ(zip_archive_read(source, &archive, why, sizeof why), c.result);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(archive.entries.size(), c.entries);
    source->calls->close(source);
  }
}

}  // namespace
