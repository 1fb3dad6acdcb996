// Raw CD sectors: their EDC against one computed bit by bit as ECMA-130
// describes it, which sectors carry one to check, and a read that meets a
// sector disagreeing with it.
#include "dos/sources/raw_sector_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/testing/memory_host.h"

namespace {

// The EDC as ECMA-130 defines it: the remainder of the bits, each byte's
// least significant first, times x^32, divided by (x^16 + x^15 + x^2 + 1)
// (x^16 + x^2 + x + 1); the remainder's x^31 term is the first bit
// recorded.
uint32_t edc_by_division(const std::string &bytes) {
  const uint64_t divisor = (uint64_t{1} << 32) | 0x8001801Bu;
  uint64_t remainder = 0;  // the coefficients of x^32 down to x^0
  auto shift_in = [&](int bit) {
    remainder = (remainder << 1) | static_cast<uint64_t>(bit);
    if ((remainder >> 32) & 1) remainder ^= divisor;
  };
  for (unsigned char byte : bytes)
    for (int i = 0; i < 8; ++i) shift_in((byte >> i) & 1);
  for (int i = 0; i < 32; ++i) shift_in(0);
  uint32_t recorded = 0;  // x^31 as bit 0 of the first byte, and on
  for (int i = 0; i < 32; ++i) recorded |= static_cast<uint32_t>((remainder >> (31 - i)) & 1) << i;
  return recorded;
}

std::string pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char &c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

void put_le32(std::string *sector, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*sector)[at + i] = static_cast<char>(value >> (8 * i));
}

// Both ways, the tables and the CPU's (where it has one), over lengths
// that leave every kind of tail.
TEST(RawSectors, EdcIsTheDescribedRemainder) {
  for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 79, 127, 128, 2055, 2056, 2064,
                      2332}) {
    const std::string bytes = pattern(size, 7);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    EXPECT_EQ(raw_sector_edc(data, size), edc_by_division(bytes)) << size;
    EXPECT_EQ(raw_sector_edc_tables(data, size), edc_by_division(bytes)) << size;
  }
}

// A sector of layout, its user data from seed, its EDC recorded over what
// it covers (from first to its record at end) and something in its ECC.
struct layout {
  const char *name;
  unsigned sector_size;
  size_t first, end;
  int mode;       // 0 for a 2,336-byte sector, which has no header
  bool form2;
};

std::string sector_of(const layout &l, unsigned seed) {
  std::string sector = pattern(l.sector_size, seed);
  if (l.mode != 0) {
    sector.replace(0, 12, std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
    sector[15] = static_cast<char>(l.mode);
  }
  if (l.mode != 1) {
    const size_t sub = l.mode == 0 ? 0 : 16;
    const std::string subheader = std::string("\x01\x02", 2) + (l.form2 ? "\x20" : "\x08") + '\0';
    sector.replace(sub, 4, subheader);
    sector.replace(sub + 4, 4, subheader);
  }
  put_le32(&sector, l.end, edc_by_division(sector.substr(l.first, l.end - l.first)));
  return sector;
}

bool agrees(const std::string &sector) {
  return raw_sector_edc_agrees(reinterpret_cast<const unsigned char *>(sector.data()),
                               static_cast<unsigned>(sector.size()));
}

const layout layouts[] = {
    {"mode 1", 2352, 0, 2064, 1, false},
    {"mode 2 form 1", 2352, 16, 2072, 2, false},
    {"mode 2 form 2", 2352, 16, 2348, 2, true},
    {"2336 form 1", 2336, 0, 2056, 0, false},
    {"2336 form 2", 2336, 0, 2332, 0, true},
};

// Every byte the EDC covers counts, and none past its record; a form 2
// sector's EDC may be left out (zero), and so may a sector's EDC and ECC
// together, written without them.
TEST(RawSectors, WhichSectorsAgreeWithTheirEdc) {
  for (const layout &l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string sound = sector_of(l, 3);
    EXPECT_TRUE(agrees(sound));
    for (size_t at : {l.first, l.first + 100, l.end - 1, l.end}) {
      std::string bad = sound;
      bad[at] = static_cast<char>(bad[at] ^ 0x10);
      EXPECT_FALSE(agrees(bad)) << at;
    }
    if (l.end + 4 < l.sector_size) {
      std::string ecc = sound;
      ecc[l.end + 4] = static_cast<char>(ecc[l.end + 4] ^ 0x10);
      EXPECT_TRUE(agrees(ecc)) << "the ECC is not checked";
    }
    std::string unrecorded = sound;
    put_le32(&unrecorded, l.end, 0);
    EXPECT_EQ(agrees(unrecorded), l.form2) << "EDC zero, ECC not";
    unrecorded.replace(l.end, l.sector_size - l.end, l.sector_size - l.end, '\0');
    unrecorded[l.first + 100] = static_cast<char>(unrecorded[l.first + 100] ^ 0x10);
    EXPECT_TRUE(agrees(unrecorded)) << "EDC and ECC zero";
  }
}

// A read across a sector that disagrees gives the bytes before it; the
// read that fails names the sector, counted from the track's first.
TEST(RawSectors, ASectorThatDisagreesIsAReadErrorNamingIt) {
  for (const layout &l : {layouts[0], layouts[1], layouts[3]}) {
    SCOPED_TRACE(l.name);
    std::string image;
    for (unsigned i = 0; i < 40; ++i) image += sector_of(l, i);
    const size_t bad = 37, at = bad * l.sector_size + l.first + 500;
    image[at] = static_cast<char>(image[at] ^ 1);
    dos_source *raw = raw_sector_source_make(memory_source_make(image), 0, l.sector_size);
    unsigned char bytes[2048 * 4];
    EXPECT_EQ(raw->calls->read_at(raw, uint64_t{34} * 2048 + 100, bytes, sizeof bytes),
              3 * 2048u - 100);
    EXPECT_EQ(raw->calls->read_at(raw, bad * 2048 + 2000, bytes, 10), 0u);
    int why = dos_why_none;
    char text[128];
    dos_last_failure(&why, text, sizeof text);
    EXPECT_EQ(why, dos_why_medium);
    EXPECT_STREQ(text, "damaged CD sector 37 (its EDC does not match)");
    EXPECT_EQ(raw->calls->read_at(raw, uint64_t{38} * 2048, bytes, sizeof bytes), 2 * 2048u);
    raw->calls->close(raw);
  }
}

}  // namespace
