// Arbitrary bytes opened as a disk container (a dynamic VHD, a qcow2
// image): refused with a reason, declined, or a disk whose reads stay in
// range, give no more than asked, agree with each other read for read,
// and whose memory stays bounded whatever sizes the headers claim. When
// the first byte is odd, the VHD checksums are set right first, so that
// the bytes behind them are reached.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_failure.h"
#include "dos/dos_host.h"
#include "dos/sources/disk_container.h"
#include "dos/testing/memory_host.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

uint32_t be32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

void put_checksum(std::string *b, size_t start, size_t size, size_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    if (i < field || i >= field + 4) sum += static_cast<unsigned char>((*b)[start + i]);
  sum = ~sum;
  for (size_t i = 0; i < 4; ++i) (*b)[start + field + i] = static_cast<char>(sum >> (24 - 8 * i));
}

void fix_vhd(std::string *b) {
  if (b->size() < 512) return;
  const size_t footer = b->size() - 512;
  put_checksum(b, footer, 512, 64);
  put_checksum(b, 0, 512, 64);
  const uint64_t header = uint64_t{be32(*b, footer + 16)} << 32 | be32(*b, footer + 20);
  if (header <= b->size() && b->size() - header >= 1024) put_checksum(b, header, 1024, 36);
}

unsigned char buffer[1 << 17];
unsigned char again[1 << 17];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] & 1) fix_vhd(&bytes);
  dos_source *raw = memory_source_make(bytes);
  dos_source *disk = nullptr;
  dos_fail_medium("");
  const int opened = disk_container_open(raw, &disk);
  dos_failure_record refusal;
  dos_failure_keep(&refusal);
  const char *why = refusal.text;
  check(opened == dos_probe_accepted || opened == dos_probe_declined ||
        opened == dos_probe_refused);
  if (opened != dos_probe_accepted) {
    if (opened == dos_probe_refused) check(why[0] != '\0');
    raw->calls->close(raw);
    return 0;
  }
  // Reads at the start, across its first clusters, near and past the end,
  // and at offsets the input's last bytes choose.
  uint64_t offsets[8] = {0, 511, 65535, disk->size / 2, disk->size - (disk->size > 0),
                         disk->size, disk->size + 1, ~uint64_t{0} - 10};
  if (size >= 9) {
    uint64_t chosen = 0;
    memcpy(&chosen, data + size - 8, 8);
    offsets[2] = disk->size ? chosen % disk->size : chosen;
  }
  for (uint64_t offset : offsets) {
    const size_t want = sizeof buffer;
    const unsigned reasons = dos_medium_reasons();
    const size_t got = disk->calls->read_at(disk, offset, buffer, want);
    check(got <= want);
    if (offset >= disk->size) {
      check(got == 0);
      continue;
    }
    check(got <= disk->size - offset);
    // A read cut short inside the disk said why, for the volume above.
    if (got < want && got < disk->size - offset) check(dos_medium_reasons() != reasons);
    // The same bytes again, in two reads.
    const size_t first = got / 3;
    check(disk->calls->read_at(disk, offset, again, first) == first);
    const size_t second = disk->calls->read_at(disk, offset + first, again + first, got - first);
    check(second == got - first);
    check(memcmp(buffer, again, got) == 0);
  }
  disk->calls->close(disk);
  return 0;
}
