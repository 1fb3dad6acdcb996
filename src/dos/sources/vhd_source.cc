// Dynamic VHDs. The footer (512 bytes, at the end, with a copy at the
// start of a dynamic disk) gives the disk's size and type and where the
// dynamic header is; that header gives the block size and the block
// allocation table (BAT), one sector number per block of the disk. Each
// allocated block is a sector bitmap (a bit per sector, first sector in
// the high bit) and then the block's data; an unallocated block, and a
// sector whose bit is clear, reads as zeros.

#include "dos/sources/vhd_source.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos_bytes.h"
#include "dos/sources/container_bytes.h"

namespace {

constexpr uint64_t vhd_sector = 512;
constexpr uint32_t vhd_fixed = 2;
constexpr uint32_t vhd_dynamic = 3;
constexpr uint32_t vhd_differencing = 4;
constexpr uint32_t vhd_bat_unused = 0xFFFFFFFF;
// Blocks of 512 bytes to 256 MiB (2 MiB is usual); a BAT of up to 32 MiB,
// 8 Mi blocks, read only when the file holds it.
constexpr uint32_t vhd_largest_block = 1u << 28;
constexpr uint64_t vhd_largest_bat = 32u << 20;

struct vhd_source : dos_source {
  dos_source *raw;
  uint32_t block_size;
  uint32_t bitmap_bytes;  // a whole number of sectors
  std::vector<uint32_t> bat;
  // The sector bitmap of one block, the last read.
  uint32_t bitmap_block;
  bool bitmap_valid;
  std::vector<unsigned char> bitmap;
};

vhd_source *vhd_of(dos_source *source) { return static_cast<vhd_source *>(source); }

// The VHD checksum: the ones' complement of the sum of every byte but
// the checksum's own four at at.
uint32_t vhd_checksum(const unsigned char *bytes, size_t size, size_t at) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    if (i < at || i >= at + 4) sum += bytes[i];
  return ~sum;
}

bool vhd_footer_sound(const unsigned char *footer) {
  return memcmp(footer, "conectix", 8) == 0 &&
         dos_be32(footer + 64) == vhd_checksum(footer, vhd_sector, 64);
}

// Reads the sectors of one block in [offset, offset + size) of the disk.
int vhd_read_in_block(vhd_source *vhd, uint32_t block, uint32_t within, unsigned char *out,
                      uint32_t size) {
  const uint32_t entry = vhd->bat[block];
  if (entry == vhd_bat_unused) {
    memset(out, 0, size);
    return 0;
  }
  const uint64_t start = uint64_t{entry} * vhd_sector;
  if (!vhd->bitmap_valid || vhd->bitmap_block != block) {
    vhd->bitmap_valid = false;
    if (container_read(vhd->raw, start, vhd->bitmap.data(), vhd->bitmap.size(), "block") != 0)
      return -1;
    vhd->bitmap_block = block;
    vhd->bitmap_valid = true;
  }
  const uint64_t data = start + vhd->bitmap_bytes;
  // Runs of sectors alike in the bitmap: read, or zeros.
  while (size > 0) {
    const uint32_t first = within / vhd_sector;
    const bool present = (vhd->bitmap[first / 8] & (0x80 >> (first % 8))) != 0;
    uint32_t run = static_cast<uint32_t>(vhd_sector - within % vhd_sector);
    for (uint32_t s = first + 1; run < size; ++s) {
      if (((vhd->bitmap[s / 8] & (0x80 >> (s % 8))) != 0) != present) break;
      run += static_cast<uint32_t>(vhd_sector);
    }
    if (run > size) run = size;
    if (!present)
      memset(out, 0, run);
    else if (container_read(vhd->raw, data + within, out, run, "block") != 0)
      return -1;
    out += run;
    within += run;
    size -= run;
  }
  return 0;
}

size_t vhd_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  vhd_source *vhd = vhd_of(source);
  // Blocks are at most 256 MiB and the table at most 8 Mi entries, so
  // each part of a read fits the block reader's 32-bit fields.
  return container_read_units(source, offset, buffer, size, vhd->block_size,
                              [vhd](uint64_t block, uint64_t within, unsigned char *out, size_t n) {
                                return vhd_read_in_block(vhd, static_cast<uint32_t>(block),
                                                         static_cast<uint32_t>(within), out,
                                                         static_cast<uint32_t>(n));
                              });
}

void vhd_close(dos_source *source) {
  dos_source *raw = vhd_of(source)->raw;
  delete vhd_of(source);
  raw->calls->close(raw);
}

int vhd_stamp(dos_source *source, uint64_t version[2]) {
  return dos_source_stamp(vhd_of(source)->raw, version);
}

const dos_source_calls vhd_calls = {
    .read_at = vhd_read_at,
    .stamp = vhd_stamp,
    .close = vhd_close,
    .open_sibling = nullptr,
    .view = nullptr,
};

}  // namespace

int vhd_source_open(dos_source *raw, dos_source **disk) {
  if (raw->size < vhd_sector) return dos_probe_declined;
  unsigned char footer[vhd_sector];
  unsigned char copy[vhd_sector];
  if (dos_read_exact(raw, raw->size - vhd_sector, footer, vhd_sector) != 0 ||
      dos_read_exact(raw, 0, copy, vhd_sector) != 0)
    return dos_probe_declined;
  // The footer at the end, or else its copy at the start: either may be
  // the one that was damaged.
  const unsigned char *sound = vhd_footer_sound(footer) ? footer
                               : vhd_footer_sound(copy) ? copy
                                                        : nullptr;
  if (sound == nullptr) {
    const bool told = memcmp(footer, "conectix", 8) == 0;
    const uint32_t type = dos_be32((told ? footer : copy) + 60);
    if ((told || memcmp(copy, "conectix", 8) == 0) && (type == vhd_dynamic || type == vhd_differencing))
      return container_refuse("damaged VHD image (its footer's checksum is wrong)");
    return dos_probe_declined;
  }
  const uint32_t type = dos_be32(sound + 60);
  if (type == vhd_fixed) return dos_probe_declined;
  if (type == vhd_differencing)
    return container_refuse("differencing VHD image (it needs its parent): not supported");
  if (type != vhd_dynamic) return container_refuse("VHD image of an unknown type: not supported");

  const uint64_t disk_size = dos_be64(sound + 48);
  const uint64_t header_at = dos_be64(sound + 16);
  unsigned char header[1024];
  if (dos_read_exact(raw, header_at, header, sizeof header) != 0 ||
      memcmp(header, "cxsparse", 8) != 0 ||
      dos_be32(header + 36) != vhd_checksum(header, sizeof header, 36))
    return container_refuse("damaged VHD image (no sound dynamic header)");
  const uint64_t bat_at = dos_be64(header + 16);
  const uint32_t table_entries = dos_be32(header + 28);
  const uint32_t block_size = dos_be32(header + 32);
  if (block_size < vhd_sector || block_size > vhd_largest_block ||
      (block_size & (block_size - 1)) != 0)
    return container_refuse("damaged VHD image (block size)");
  const uint64_t blocks = disk_size / block_size + (disk_size % block_size != 0);
  if (blocks > table_entries)
    return container_refuse("damaged VHD image (its block table is smaller than the disk)");
  if (blocks * 4 > vhd_largest_bat || bat_at > raw->size || blocks * 4 > raw->size - bat_at)
    return container_refuse("damaged VHD image (its block table lies past the end of the file)");

  auto *vhd = new vhd_source{{&vhd_calls, disk_size}, raw, block_size, 0, {}, 0, false, {}};
  const uint64_t bitmap = (block_size / vhd_sector + 7) / 8;
  vhd->bitmap_bytes = static_cast<uint32_t>((bitmap + vhd_sector - 1) / vhd_sector * vhd_sector);
  vhd->bitmap.assign(vhd->bitmap_bytes, 0);
  std::vector<unsigned char> table(static_cast<size_t>(blocks * 4));
  if (dos_read_exact(raw, bat_at, table.data(), table.size()) != 0) {
    delete vhd;
    return container_refuse("damaged VHD image (its block table cannot be read)");
  }
  vhd->bat.resize(static_cast<size_t>(blocks));
  for (size_t i = 0; i < vhd->bat.size(); ++i) vhd->bat[i] = dos_be32(table.data() + 4 * i);
  *disk = vhd;
  return dos_probe_accepted;
}
