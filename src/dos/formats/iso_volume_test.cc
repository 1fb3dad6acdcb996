// The ISO 9660 reader over volumes laid out here record by record: files
// of several extents, interleaved files, Rock Ridge names through a
// continuation area, and the damage a disc image may hold; and the CD-ROM
// medium over such volumes, for what only it does (Joliet names matched
// to the primary tree's entries).

#include "dos/formats/iso_volume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/media/iso_medium.h"
#include "dos/search/dos_listing.h"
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
  // A Joliet supplementary descriptor at 17, in place of the terminator
  // (a set without one is read as far as it goes), its root at block.
  void joliet(uint32_t block, uint32_t length) {
    std::string svd = bytes.substr(16 * sector, sector);
    svd[0] = 2;
    svd.replace(88, 3, "%/@");
    svd.replace(156, 34, record(std::string(1, '\0'), block, length, 0x02));
    put(17, svd);
  }
  std::string done() {
    put(18, root);
    return bytes;
  }
};

// Records packed into sectors as a directory holds them, none across a
// sector's end: "." and ".." naming self and parent, then records.
std::string directory_of(uint32_t self, uint32_t parent, const std::vector<std::string> &records) {
  std::string out;
  std::vector<std::string> all = {record(std::string(1, '\0'), self, 0, 0x02),
                                  record(std::string(1, '\1'), parent, 0, 0x02)};
  all.insert(all.end(), records.begin(), records.end());
  for (const std::string &r : all) {
    if (out.size() / sector != (out.size() + r.size() - 1) / sector)
      out.resize((out.size() / sector + 1) * sector, '\0');
    out += r;
  }
  out.resize((out.size() + sector - 1) / sector * sector, '\0');
  return out;
}

// Text of ASCII as UCS-2, big end first, as Joliet records it.
std::string ucs2(const std::string &text) {
  std::string out;
  for (char c : text) out += std::string(1, '\0') + c;
  return out;
}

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

// A version is ';' and digits at the identifier's end, in either tree;
// a ';' followed by anything else belongs to the name, as level 4 and
// untranslated identifiers may hold it.
TEST(IsoVolume, IdentifiersLoseOnlyTheirVersion) {
  struct identifier_case {
    const char *recorded, *name;
  };
  const identifier_case cases[] = {
      {"A.TXT;1", "A.TXT"},
      {"NOEXT.;1", "NOEXT"},
      {"LONG.TXT;32767", "LONG.TXT"},
      {"semi;colon.txt", "semi;colon.txt"},
      {"semi;colon.txt;2", "semi;colon.txt"},
      {"dir;x", "dir;x"},
      {"ends;", "ends;"},
      {"12", "12"},
      {";5", "_"},
  };
  image_builder image(40);
  std::string joliet;
  for (const identifier_case &c : cases) {
    image.root += record(c.recorded, 30, 1, 0);
    joliet += record(ucs2(c.recorded), 30, 1, 0);
  }
  image.put(30, "x");
  image.put(31, joliet);
  opened_volume opened(image.done());
  char why[64];
  ASSERT_EQ(iso_volume_open(opened.source, &opened.volume, why, sizeof why), 0) << why;
  for (bool in_joliet : {false, true}) {
    SCOPED_TRACE(in_joliet ? "Joliet" : "primary");
    std::vector<iso_entry> entries;
    const iso_extent extent = in_joliet ? iso_extent{31, sector, 0, 0} : opened.volume.root;
    ASSERT_EQ(iso_read_directory(&opened.volume, extent, in_joliet, &entries), 0);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].identifier, cases[i].name);
  }
}

// Joliet names past the basic plane, as writers of UTF-16 record them: a
// pair of surrogates is one character, one alone no character at all but
// U+FFFD, as in a FAT volume's long names.
TEST(IsoVolume, JolietNamesPastTheBasicPlane) {
  const std::string smile("\xD8\x3D\xDE\x00", 4), lone("\xD8\x3D", 2);
  image_builder image(40);
  image.put(30, "x");
  image.put(31, record(smile + ucs2(".txt;1"), 30, 1, 0) + record(lone + ucs2(".txt;1"), 30, 1, 0) +
                    record(ucs2("end") + lone, 30, 1, 0));
  opened_volume opened(image.done());
  char why[64];
  ASSERT_EQ(iso_volume_open(opened.source, &opened.volume, why, sizeof why), 0) << why;
  std::vector<iso_entry> entries;
  ASSERT_EQ(iso_read_directory(&opened.volume, {31, sector, 0, 0}, true, &entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].identifier, "\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(entries[1].identifier, "\xEF\xBF\xBD.txt");
  EXPECT_EQ(entries[2].identifier, "end\xEF\xBF\xBD");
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

// A source that counts the reads asked of it.
struct counting_source : dos_source {
  dos_source *inner;
  size_t reads = 0;
};
size_t counting_read(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  auto *counting = static_cast<counting_source *>(source);
  ++counting->reads;
  return counting->inner->calls->read_at(counting->inner, offset, buffer, size);
}
void counting_close(dos_source *source) {
  auto *counting = static_cast<counting_source *>(source);
  counting->inner->calls->close(counting->inner);
}
const dos_source_calls counting_calls = {
    .read_at = counting_read, .stamp = nullptr, .close = counting_close,
    .open_sibling = nullptr, .view = nullptr};

// The root as the medium lists it: each entry's host name and its further
// names, and into dos_names, when given, each one's DOS name.
std::vector<std::pair<std::string, std::string>> root_listing(
    dos_source *source, std::vector<std::string> *dos_names = nullptr) {
  std::vector<std::pair<std::string, std::string>> out;
  dos_volume *volume = nullptr;
  dos_bid bid;
  if (iso_medium.probe_source(source, &volume, &bid) != dos_probe_accepted) return out;
  dos_directory *root = nullptr;
  EXPECT_EQ(iso_medium.open_root(volume, &root), 0);
  dos_listing listing;
  dos_listing_sink sink = dos_listing_sink_for(&listing);
  EXPECT_EQ(iso_medium.read_directory(root, &sink), 0);
  for (const dos_listing_entry &stored : listing.entries) {
    const dos_entry entry = dos_listing_entry_of(listing, stored);
    out.emplace_back(std::string(entry.host_name), std::string(entry.other_names));
    if (dos_names != nullptr) dos_names->emplace_back(entry.dos_name);
  }
  iso_medium.close_directory(root);
  iso_medium.close_volume(volume);
  return out;
}

// Directories whose Joliet names are no primary identifier in upper case
// are matched by the block of the first file each holds, the Joliet root
// in the other order: every one gets its own, and each directory's first
// sector is read once, however many there are.
TEST(IsoMedium, JolietDirectoriesMatchedByTheirFirstFile) {
  // The roots at 20 and 30, then the directories of each tree and the data.
  constexpr uint32_t count = 120, primary_at = 40, joliet_at = primary_at + count,
                     data_at = joliet_at + count;
  image_builder image(data_at + count);
  std::vector<std::string> primary, joliet;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t j = count - 1 - i;  // the Joliet root's i-th record
    char name[16];
    snprintf(name, sizeof name, "D%03u", i);
    primary.push_back(record(name, primary_at + i, sector, 0x02));
    image.put(primary_at + i, directory_of(primary_at + i, 20, {record("F.TXT;1", data_at + i, 1, 0)}));
    snprintf(name, sizeof name, "long dir %03u", j);
    joliet.push_back(record(ucs2(name), joliet_at + j, sector, 0x02));
    image.put(joliet_at + j, directory_of(joliet_at + j, 30, {record(ucs2("f.txt;1"), data_at + j, 1, 0)}));
    image.bytes[(data_at + i) * sector] = 'x';  // each file's one byte
  }
  const std::string primary_root = directory_of(20, 20, primary);
  const std::string joliet_root = directory_of(30, 30, joliet);
  ASSERT_LE(primary_root.size(), 10 * sector);
  ASSERT_LE(joliet_root.size(), 10 * sector);
  image.put(20, primary_root);
  image.put(30, joliet_root);
  image.joliet(30, static_cast<uint32_t>(joliet_root.size()));
  std::string bytes = image.bytes;  // not done(): its root is not this one
  bytes.replace(16 * sector + 156, 34,
                record(std::string(1, '\0'), 20, static_cast<uint32_t>(primary_root.size()), 0x02));
  auto *source = new counting_source{{&counting_calls, bytes.size()}, memory_source_make(bytes)};
  const auto listed = root_listing(source);
  ASSERT_EQ(listed.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    char name[16], other[16];
    snprintf(name, sizeof name, "D%03u", i);
    snprintf(other, sizeof other, "long dir %03u", i);
    EXPECT_EQ(listed[i].first, name);
    EXPECT_EQ(listed[i].second, std::string(other) + '\0');
  }
  EXPECT_LE(source->reads, 2 * count + 32);
  counting_close(source);
  delete source;
}

// Files by the block their data starts at, where empty files may all
// start at one: the Joliet file of the same name, else the first not
// taken, and none once every one is.
TEST(IsoMedium, JolietFilesMatchedByTheirBlock) {
  image_builder image(40);
  for (const char *name : {"A.TXT;1", "B.TXT;1", "C.TXT;1", "D.TXT;1"})
    image.root += record(name, 30, 0, 0);
  image.root += record("E.TXT;1", 31, 1, 0);
  image.put(31, "e");
  std::vector<std::string> joliet;
  for (const char *name : {"b.txt;1", "other one;1", "a.txt;1"})
    joliet.push_back(record(ucs2(name), 30, 0, 0));
  joliet.push_back(record(ucs2("e long.txt;1"), 31, 1, 0));
  image.put(20, directory_of(20, 20, joliet));
  image.joliet(20, sector);
  dos_source *source = memory_source_make(image.done());
  const auto listed = root_listing(source);
  source->calls->close(source);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A.TXT", ""}, {"B.TXT", ""}, {"C.TXT", std::string("other one") + '\0'}, {"D.TXT", ""},
      {"E.TXT", std::string("e long.txt") + '\0'}};
  EXPECT_EQ(listed, expected);
}

// Bytes no name may hold, in any of the three trees: a NUL (and in a Rock
// Ridge name a '/', which would part it) is U+FFFD, control characters
// stay, so that no such name becomes another's plain name: each one gets
// a made DOS name, and "A_" keeps its own.
TEST(IsoMedium, NamesWithBytesNoNameMayHold) {
  image_builder image(40, std::string("SP\x07\x01\xBE\xEF\x00", 7));
  auto nm = [](const std::string &name) {
    return std::string("NM") + static_cast<char>(5 + name.size()) + "\x01" + '\0' + name;
  };
  const std::string nul(1, '\0');
  const struct {
    std::string identifier, rock, joliet;  // as recorded
    std::string host, others, dos;         // as listed
  } cases[] = {
      {"A\x01;1", "", "", "A\x01", "", ""},
      {"A_;1", "", "", "A_", "", "A_"},
      {"B" + nul + "C;1", "", "", "B\xEF\xBF\xBD" "C", "", ""},
      {"R1;1", "x\x01y", "", "R1", "x\x01y" + nul, "R1"},
      {"R2;1", "p/q", "", "R2", "p\xEF\xBF\xBDq" + nul, "R2"},
      {"R3;1", "n" + nul + "m", "", "R3", "n\xEF\xBF\xBDm" + nul, "R3"},
      {"J1;1", "", "j" + nul + "k;1", "J1", "j\xEF\xBF\xBDk" + nul, "J1"},
  };
  std::vector<std::string> joliet;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    image.root += record(c.identifier, 30 + i, 1, 0, 0, 0, c.rock.empty() ? "" : nm(c.rock));
    if (!c.joliet.empty()) joliet.push_back(record(ucs2(c.joliet), 30 + i, 1, 0));
    image.bytes[(30 + i) * sector] = 'x';
  }
  image.put(20, directory_of(20, 20, joliet));
  image.joliet(20, sector);
  dos_source *source = memory_source_make(image.done());
  std::vector<std::string> dos_names;
  const auto listed = root_listing(source, &dos_names);
  source->calls->close(source);
  ASSERT_EQ(listed.size(), std::size(cases));
  for (size_t i = 0; i < listed.size(); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.host);
    EXPECT_EQ(listed[i].first, c.host);
    EXPECT_EQ(listed[i].second, c.others);
    if (!c.dos.empty()) {
      EXPECT_EQ(dos_names[i], c.dos);
    } else {
      // Made: the first two characters, their check value, "~1".
      EXPECT_EQ(dos_names[i].size(), 8u);
      EXPECT_EQ(dos_names[i].substr(1, 1), "_");
      EXPECT_EQ(dos_names[i].substr(6), "~1");
    }
  }
}

}  // namespace
