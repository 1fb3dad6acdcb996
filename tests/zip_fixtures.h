// ZIP archives built for the tests, in memory: entries stored, deflated
// (zlib), bzip2'd (libbz2), shrunk or imploded by the small encoders here, written from
// PKWARE's format notes, with every field a test may want to bend. Every
// archive the tests use is also read by Info-ZIP's unzip (zip_test.cc),
// so the encoders and tarnix's decoders are each checked against an
// independent reader, never against each other alone.
#ifndef TARNIX_TESTS_ZIP_FIXTURES_H_
#define TARNIX_TESTS_ZIP_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

struct zip_fixture_entry {
  std::string name;
  std::string bytes;         // uncompressed
  int method = 0;            // 0 stored, 1 shrunk, 6 imploded, 8 deflated, 12 bzip2
  uint16_t flags = 0;        // for 6: bit 1 the 8 KiB window, bit 2 the literal tree
  uint16_t made_by = 0x0014;  // MS-DOS, version 2.0
  uint32_t external = 0x20;   // the archive bit
  uint16_t date = (14 << 9) | (3 << 5) | 5;  // 03-05-94
  uint16_t time = (14 << 11) | (7 << 5);     // 2:07p
  bool bad_crc = false;      // the stored CRC-32 off by one
  // When not 0: the central header's size field is 0xFFFFFFFF and a ZIP64
  // extra block gives this size instead.
  uint64_t zip64_size = 0;
  std::string packed = {};   // the data as packed by method, when given: written as it is
};

// How the archive ends: with ZIP64 records or not, and what follows the
// records PKWARE's notes leave open.
struct zip_fixture_end {
  bool zip64 = false;        // a ZIP64 end record and locator before the end record
  std::string zip64_sector;  // the ZIP64 end record's extensible data sector
  std::string comment;       // the end record's comment
};

// The packed data of bytes by method and flags.
std::string zip_shrink(const std::string &bytes);
std::string zip_implode(const std::string &bytes, uint16_t flags);
std::string zip_deflate(const std::string &bytes);
std::string zip_bzip2(const std::string &bytes);

// The archive: local headers with data, central directory, end records
// as end says, all after prefix (a program before a self-extracting
// archive, which the offsets do not count).
std::string zip_build(const std::vector<zip_fixture_entry> &entries,
                      const std::string &prefix = "", const zip_fixture_end &end = {});

// The archive 7-Zip (7zz or 7z) makes of entries' names and bytes with its
// method (as -mm= takes it: "Deflate64"), each file stamped as
// zip_fixture_entry's default, in *archive: false when 7-Zip is missing.
bool zip_by_7zip(const std::vector<zip_fixture_entry> &entries, const char *method,
                 std::string *archive);
// The packed data of bytes as the one entry of such an archive.
bool zip_7zip_entry_data(const std::string &bytes, const char *method, std::string *data);

#endif  // TARNIX_TESTS_ZIP_FIXTURES_H_
