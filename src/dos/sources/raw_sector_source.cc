// CD sectors' user data as a byte source. A raw sector (ECMA-130) begins
// with 12 sync bytes, 00 FF x 10 00, then a header whose last byte is the
// mode; mode 1 carries 2,048 bytes of data at byte 16, mode 2 form 1 the
// same at byte 24, after an 8-byte subheader. Each sector's EDC is
// checked as it is first read from.

#include "dos/sources/raw_sector_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos_failure.h"

namespace {

// Raw sectors read from the image at a time: one bit each in a word.
constexpr size_t raw_batch = 32;

struct raw_source : dos_source {
  dos_source *inner;
  uint64_t start;
  unsigned sector_size;
  bool owns;
  std::vector<unsigned char> batch;  // raw sectors from batch_first on
  uint64_t batch_first;
  size_t batch_count;
  uint32_t checked;  // the batch's sectors whose EDC agreed, a bit each
};

// The EDC (ECMA-130, section 14.3): a 32-bit CRC of polynomial
// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1) = 0x8001801B, each byte's
// least significant bit first (so, reflected, 0xD8018001), from 0 and
// not inverted; recorded least significant byte first. Sixteen tables,
// so that sixteen bytes are taken at a step: table k gives a byte's part
// in the register after k more bytes.
using raw_edc_tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr raw_edc_tables raw_edc_make() {
  raw_edc_tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t edc = i;
    for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ ((edc & 1) != 0 ? 0xD8018001u : 0);
    tables[0][i] = edc;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (size_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

constexpr raw_edc_tables raw_edc_table = raw_edc_make();

uint32_t raw_le32(const unsigned char *bytes) {
  return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The parts of a word's four bytes, the first of them k + 3 bytes from
// the step's end.
uint32_t raw_edc_word(uint32_t word, size_t k) {
  const raw_edc_tables &t = raw_edc_table;
  return t[k + 3][word & 0xFF] ^ t[k + 2][(word >> 8) & 0xFF] ^ t[k + 1][(word >> 16) & 0xFF] ^
         t[k][word >> 24];
}

}  // namespace

uint32_t raw_sector_edc_tables(const unsigned char *bytes, size_t size, uint32_t edc) {
  for (; size >= 16; bytes += 16, size -= 16)
    edc = raw_edc_word(edc ^ raw_le32(bytes), 12) ^ raw_edc_word(raw_le32(bytes + 4), 8) ^
          raw_edc_word(raw_le32(bytes + 8), 4) ^ raw_edc_word(raw_le32(bytes + 12), 0);
  for (; size > 0; ++bytes, --size) edc = (edc >> 8) ^ raw_edc_table[0][(edc ^ *bytes) & 0xFF];
  return edc;
}

uint32_t raw_sector_edc(const unsigned char *bytes, size_t size) {
#ifdef TARNIX_CRC32_X86
  // Three times the tables' speed, where the CPU has it.
  static const bool pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (pclmul) return raw_sector_edc_pclmul(bytes, size);
#endif
  return raw_sector_edc_tables(bytes, size);
}

bool raw_sector_edc_agrees(const unsigned char *sector, unsigned sector_size) {
  size_t first = 0, end = 0;  // the bytes the EDC covers; it is recorded at end
  bool optional = false;
  if (sector_size == raw_sector_full && sector[15] == 1) {
    end = 2064;
  } else if (sector_size == raw_sector_mode2 ||
             (sector_size == raw_sector_full && sector[15] == 2)) {
    // Form 1 or 2 by the subheader's submode. A 2,336-byte sector is a
    // 2,352-byte one without its sync and header.
    first = sector_size == raw_sector_full ? 16 : 0;
    optional = (sector[first + 2] & 0x20) != 0;  // form 2's, zero when not recorded
    end = first + (optional ? 2332 : 2056);
  } else {
    return true;
  }
  const uint32_t recorded = raw_le32(sector + end);
  if (recorded == 0) {
    if (optional) return true;
    // A sector written without its EDC and ECC, all zero, has none to check.
    bool none = true;
    for (size_t i = end; i < sector_size && none; ++i) none = sector[i] == 0;
    if (none) return true;
  }
  return raw_sector_edc(sector + first, end - first) == recorded;
}

namespace {

raw_source *raw_source_of(dos_source *source) { return static_cast<raw_source *>(source); }

// Makes sure sector is in the batch: false when it cannot be read whole.
bool raw_load(raw_source *raw, uint64_t sector) {
  if (sector >= raw->batch_first && sector < raw->batch_first + raw->batch_count) return true;
  const uint64_t sectors = raw->size / raw_sector_user;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(raw_batch, sectors - sector));
  const size_t bytes = count * raw->sector_size;
  const size_t got = raw->inner->calls->read_at(
      raw->inner, raw->start + sector * raw->sector_size, raw->batch.data(), bytes);
  raw->batch_first = sector;
  raw->batch_count = got / raw->sector_size;
  raw->checked = 0;
  return raw->batch_count > 0;
}

// Whether the batch's sector agrees with its EDC, checked once; one that
// does not is a read error, and says which.
bool raw_sound(raw_source *raw, uint64_t sector, const unsigned char *bytes) {
  const uint32_t bit = uint32_t{1} << (sector - raw->batch_first);
  if ((raw->checked & bit) != 0) return true;
  if (!raw_sector_edc_agrees(bytes, raw->sector_size)) {
    char why[96];
    snprintf(why, sizeof why, "damaged CD sector %llu (its EDC does not match)",
             static_cast<unsigned long long>(sector));
    dos_fail_medium(why);
    return false;
  }
  raw->checked |= bit;
  return true;
}

size_t raw_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  raw_source *raw = raw_source_of(source);
  if (offset >= source->size) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, source->size - offset));
  if (raw->sector_size == raw_sector_user)
    return raw->inner->calls->read_at(raw->inner, raw->start + offset, buffer, size);
  auto *out = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const uint64_t sector = at / raw_sector_user;
    if (!raw_load(raw, sector)) break;
    const unsigned char *bytes =
        raw->batch.data() + (sector - raw->batch_first) * raw->sector_size;
    const int data = raw_sector_data_at(bytes, raw->sector_size);
    if (data < 0 || !raw_sound(raw, sector, bytes)) break;
    const size_t within = static_cast<size_t>(at % raw_sector_user);
    const size_t n = std::min<size_t>(raw_sector_user - within, size - done);
    memcpy(out + done, bytes + data + within, n);
    done += n;
  }
  return done;
}

void raw_close(dos_source *source) {
  raw_source *raw = raw_source_of(source);
  if (raw->owns) raw->inner->calls->close(raw->inner);
  delete raw;
}

int raw_stamp(dos_source *source, uint64_t version[2]) {
  return dos_source_stamp(raw_source_of(source)->inner, version);
}

const dos_source_calls raw_source_calls = {
    .read_at = raw_read_at,
    .stamp = raw_stamp,
    .close = raw_close,
    .open_sibling = nullptr,
    .view = nullptr,
};

}  // namespace

int raw_sector_data_at(const unsigned char *sector, unsigned sector_size) {
  if (sector_size == raw_sector_user) return 0;
  if (sector_size == raw_sector_mode2) return 8;
  static const unsigned char sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (memcmp(sector, sync, sizeof sync) != 0) return -1;
  return sector[15] == 1 ? 16 : sector[15] == 2 ? 24 : -1;
}

dos_source *raw_sector_source_make(dos_source *inner, uint64_t start, unsigned sector_size,
                                   bool owns) {
  const uint64_t held = inner->size > start ? inner->size - start : 0;
  auto *raw = new raw_source{{&raw_source_calls, held / sector_size * raw_sector_user},
                             inner, start, sector_size, owns, {}, 0, 0, 0};
  if (sector_size != raw_sector_user) raw->batch.resize(raw_batch * sector_size);
  return raw;
}
