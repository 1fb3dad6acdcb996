// CD sectors' user data as a byte source. A raw sector (ECMA-130) begins
// with 12 sync bytes, 00 FF x 10 00, then a header whose last byte is the
// mode; mode 1 carries 2,048 bytes of data at byte 16, mode 2 form 1 the
// same at byte 24, after an 8-byte subheader.

#include "dos/sources/raw_sector_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Raw sectors read from the image at a time.
constexpr size_t raw_batch = 32;

struct raw_source : dos_source {
  dos_source *inner;
  uint64_t start;
  unsigned sector_size;
  bool owns;
  std::vector<unsigned char> batch;  // raw sectors from batch_first on
  uint64_t batch_first;
  size_t batch_count;
};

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
  return raw->batch_count > 0;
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
    if (data < 0) break;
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

const dos_source_calls raw_source_calls = {
    .read_at = raw_read_at,
    .stamp = nullptr,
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
                             inner, start, sector_size, owns, {}, 0, 0};
  if (sector_size != raw_sector_user) raw->batch.resize(raw_batch * sector_size);
  return raw;
}
