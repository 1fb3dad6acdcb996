// The ISO 9660 reader over volumes laid out here record by record: files
// of several extents, interleaved files, Rock Ridge names through a
// continuation area, and the damage a disc image may hold.

#include "dos/formats/iso_volume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/testing/memory_host.h"

namespace {

constexpr size_t sector = 2048;

std::string both_endian32(uint32_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>(v >> (8 * i));
    out[7 - i] = static_cast<char>(v >> (8 * i));
  }
  return out;
}

// One directory record (ECMA-119 9.1).
std::string record(const std::string &id, uint32_t block, uint32_t length, unsigned char flags,
                   unsigned char unit = 0, unsigned char gap = 0, const std::string &use = "") {
  std::string r(33, '\0');
  r.replace(2, 8, both_endian32(block));
  r.replace(10, 8, both_endian32(length));
  const unsigned char when[7] = {94, 3, 5, 14, 7, 0, 0};
  r.replace(18, 7, reinterpret_cast<const char *>(when), 7);
  r[25] = static_cast<char>(flags);
  r[26] = static_cast<char>(unit);
  r[27] = static_cast<char>(gap);
  r[28] = 1;
  r[31] = 1;
  r[32] = static_cast<char>(id.size());
  r += id;
  if (id.size() % 2 == 0) r.push_back('\0');
  r += use;
  r[0] = static_cast<char>(r.size());
  return r;
}

// A volume of blocks sectors: the primary descriptor at 16 with its root
// at block 18, the terminator at 17, the root's records at 18 (after "."
// and "..", whose first may carry use), and data put at blocks.
struct image_builder {
  std::string bytes;
  explicit image_builder(size_t blocks, const std::string &root_use = "") : bytes(blocks * sector, '\0') {
    std::string pvd(sector, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    pvd[128] = 0x00;
    pvd[129] = 0x08;  // 2,048-byte blocks
    pvd.replace(156, 34, record(std::string(1, '\0'), 18, sector, 0x02));
    bytes.replace(16 * sector, sector, pvd);
    bytes.replace(17 * sector, 6, "\xFF" "CD001");
    root = record(std::string(1, '\0'), 18, sector, 0x02, 0, 0, root_use) +
           record(std::string(1, '\1'), 18, sector, 0x02);
  }
  std::string root;
  void put(size_t block, const std::string &data) { bytes.replace(block * sector, data.size(), data); }
  std::string done() {
    put(18, root);
    return bytes;
  }
};

struct opened_volume {
  iso_volume volume{};
  dos_source *source = nullptr;
  explicit opened_volume(const std::string &bytes) : source(memory_source_make(bytes)) {}
  ~opened_volume() { source->calls->close(source); }
};

// Reads a whole file as the medium does, in pieces of size: its bytes and
// whether every read succeeded.
std::string read_all(const iso_volume &volume, const iso_entry &entry, size_t size, bool *failed) {
  iso_reader reader;
  iso_reader_start(&volume, entry, &reader);
  std::string out;
  std::vector<unsigned char> buffer(size);
  *failed = false;
  for (;;) {
    const long n = iso_reader_read(&reader, buffer.data(), buffer.size());
    if (n < 0) {
      *failed = true;
      EXPECT_EQ(iso_reader_read(&reader, buffer.data(), 1), -1);  // stays failed
      return out;
    }
    if (n == 0) return out;
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n));
  }
}

std::string data(const std::string &seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed[i % seed.size()] + i / 7);
  return out;
}

// Sections of one file out of order on the disc read in the records'
// order as one file; an interleaved file skips its gaps; a section past
// the image's end fails after what could be read.
TEST(IsoVolume, ReadsFilesOverTheirExtents) {
  image_builder image(64);
  const std::string a = data("first", 2048), b = data("second", 2048), c = data("third", 100);
  image.put(40, a);
  image.put(30, b);
  image.put(50, c);
  image.root += record("BIG.BIN;1", 40, 2048, 0x80) + record("BIG.BIN;1", 30, 2048, 0x80) +
                record("BIG.BIN;1", 50, 100, 0x00);
  // Interleaved: one block recorded, two skipped.
  const std::string i0 = data("u0", 2048), i1 = data("u1", 2048), i2 = data("u2", 500);
  image.put(20, i0);
  image.put(23, i1);
  image.put(26, i2);
  image.root += record("GAPPED.DAT;1", 20, 2048 * 2 + 500, 0x00, 1, 2);
  image.root += record("PAST.END;1", 63, 4096, 0x00);
  image.put(63, data("last", 2048));
  opened_volume opened(image.done());
  char why[64];
  ASSERT_EQ(iso_volume_open(opened.source, &opened.volume, why, sizeof why), 0) << why;
  std::vector<iso_entry> entries;
  ASSERT_EQ(iso_read_directory(&opened.volume, opened.volume.root, false, &entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  struct read_case {
    size_t index;
    std::string name, bytes;
    bool fails;
  };
  const read_case cases[] = {
      {0, "BIG.BIN", a + b + c, false},
      {1, "GAPPED.DAT", i0 + i1 + i2, false},
      {2, "PAST.END", data("last", 2048), true},
  };
  for (const read_case &rc : cases) {
    SCOPED_TRACE(rc.name);
    const iso_entry &entry = entries[rc.index];
    EXPECT_EQ(entry.identifier, rc.name);
    for (size_t piece : {size_t{1000}, size_t{65536}}) {
      bool failed;
      EXPECT_EQ(read_all(opened.volume, entry, piece, &failed), rc.bytes);
      EXPECT_EQ(failed, rc.fails);
    }
    iso_entry again;
    ASSERT_EQ(iso_read_entry(&opened.volume, opened.volume.root, entry.record_at, &again), 0);
    EXPECT_EQ(again.extents.size(), entry.extents.size());
    EXPECT_EQ(again.size, entry.size);
  }
  EXPECT_EQ(entries[0].size, 4196u);
}

// Rock Ridge: SP in the root's "." record, then NM names, one of them in
// pieces that go on in a continuation area.
TEST(IsoVolume, RockRidgeNamesThroughContinuations) {
  const std::string sp("SP\x07\x01\xBE\xEF\x00", 7);
  image_builder image(40, sp);
  const std::string nm_first = std::string("NM\x0A\x01\x01", 5) + "Long ";
  const std::string ce = "CE\x1C\x01" + both_endian32(30) + both_endian32(0) +
                         both_endian32(static_cast<uint32_t>(5 + 4 + 4));
  image.put(30, std::string("NM\x0D\x01\x00", 5) + "name.txt" + "ST\x04\x01");
  image.root += record("LONGNAME.TXT;1", 31, 3, 0x00, 0, 0, nm_first + ce);
  image.root += record("PLAIN.TXT;1", 31, 3, 0x01, 0, 0, std::string("NM\x09\x01\x00", 5) + "p.tx");
  image.root += record("NONAME.;1", 31, 3, 0x00);
  opened_volume opened(image.done());
  char why[64];
  ASSERT_EQ(iso_volume_open(opened.source, &opened.volume, why, sizeof why), 0);
  EXPECT_TRUE(opened.volume.rock_ridge);
  std::vector<iso_entry> entries;
  ASSERT_EQ(iso_read_directory(&opened.volume, opened.volume.root, false, &entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].rock_name, "Long name.txt");
  EXPECT_EQ(entries[1].rock_name, "p.tx");
  EXPECT_EQ(entries[1].flags & 0x01, 0x01);  // the existence bit: hidden
  EXPECT_EQ(entries[2].identifier, "NONAME");
  EXPECT_EQ(entries[2].rock_name, "");
}

// Damage: a record of length 0 ends its sector's records; one running
// past its sector ends the listing with what was read, so that what
// follows is never taken for records; a set without its terminator still
// opens; no primary descriptor is refused.
TEST(IsoVolume, DamagedDirectoriesListWhatTheyCan) {
  image_builder image(40);
  image.root += record("ONE;1", 30, 1, 0);
  image.put(30, "x");
  std::string bytes = image.done();
  bytes.replace(16 * sector + 156 + 10, 8, both_endian32(3 * sector));  // the root: 3 sectors
  // Eight records of 254 bytes, then one of 40 with 16 bytes left.
  std::string filled;
  for (char k = '0'; k < '8'; ++k) filled += record(std::string("T") + k + ";1", 30, 1, 0, 0, 0,
                                                    std::string(216, '\0'));
  filled += record("PAST;1", 30, 1, 0).substr(0, sector - filled.size());
  bytes.replace(19 * sector, sector, filled);
  bytes.replace(20 * sector, 40, record("FOUR;1", 30, 1, 0));
  bytes.replace(17 * sector, 6, std::string(6, '\0'));  // no terminator
  opened_volume opened(bytes);
  char why[64];
  ASSERT_EQ(iso_volume_open(opened.source, &opened.volume, why, sizeof why), 0);
  std::vector<iso_entry> entries;
  ASSERT_EQ(iso_read_directory(&opened.volume, opened.volume.root, false, &entries), 0);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0].identifier, "ONE");
  EXPECT_EQ(entries[1].identifier, "T0");
  EXPECT_EQ(entries[8].identifier, "T7");

  std::string none = bytes;
  none[16 * sector] = 2;
  opened_volume refused(none);
  EXPECT_NE(iso_volume_open(refused.source, &refused.volume, why, sizeof why), 0);
  EXPECT_STREQ(why, "no primary volume descriptor");
}

}  // namespace
