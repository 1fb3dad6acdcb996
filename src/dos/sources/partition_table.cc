// Partition tables: the MBR with its chain of extended boot records, and
// the GPT behind a protective MBR.

#include "dos/sources/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dos/dos_bytes.h"
#include "dos/formats/fat_volume.h"

namespace {

constexpr unsigned partition_entries_max = 4;
constexpr size_t partition_entry_at = 446;  // the first of the MBR's four 16-byte entries
constexpr unsigned partition_logical_max = 256;  // a chain longer than this loops
constexpr unsigned partition_gpt_entries_max = 1024;

bool partition_signed(const unsigned char *sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

// Reads size bytes at offset, none of them past the disk's end.
bool partition_read(dos_source *disk, uint64_t offset, unsigned char *buffer, size_t size) {
  return dos_read_exact(disk, offset, buffer, size) == 0;
}

// A partition's length in bytes from its count of units; a count of 0,
// which some tables leave in a logical drive's entry, is read as reaching
// to the disk's end.
uint64_t partition_bytes(uint64_t units, uint32_t unit) {
  return units == 0 ? UINT64_MAX : units * unit;
}

// Partition types that hold a FAT volume: FAT12, FAT16 under 32 MiB,
// FAT16, FAT32, FAT32 (LBA), FAT16 (LBA).
bool partition_fat_type(unsigned char type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

// Partition types that extend the table with a chain of logical drives.
bool partition_extended_type(unsigned char type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// True when the 512 bytes of sector hold an MBR: its signature, and every
// entry in use starting past itself and inside the disk with a length,
// whatever its boot flag.
bool partition_sane_table(const dos_source *disk, const unsigned char *sector) {
  if (!partition_signed(sector)) return false;
  bool used = false;
  for (size_t i = 0; i < partition_entries_max; i++) {
    const unsigned char *p = sector + partition_entry_at + i * 16;
    if (p[4] == 0) continue;
    if (dos_le32(p + 8) == 0 || dos_le32(p + 12) == 0) return false;
    if (uint64_t{dos_le32(p + 8)} * 512 >= disk->size) return false;
    used = true;
  }
  return used;
}

// The GUIDs as stored (the first three fields little-endian): Microsoft
// basic data and the EFI system partition, the two a FAT volume is given.
const unsigned char partition_gpt_basic_data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9,
                                                    0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6,
                                                    0xB7, 0x26, 0x99, 0xC7};
const unsigned char partition_gpt_efi_system[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8,
                                                    0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0,
                                                    0xC9, 0x3E, 0xC9, 0x3B};

// The FAT partitions of a GPT disk whose sectors are unit bytes, in entry
// order: those of the two types whose boot sector is FAT's, since basic
// data partitions hold other file systems too. Non-zero when there is no
// GPT header in that unit.
int partition_gpt_starts(dos_source *disk, uint32_t unit, std::vector<partition_extent> *starts) {
  unsigned char header[92];
  if (!partition_read(disk, unit, header, sizeof header)) return 1;
  if (memcmp(header, "EFI PART", 8) != 0) return 1;
  const uint64_t table = dos_le64(header + 72);
  uint32_t count = dos_le32(header + 80);
  const uint32_t entry_size = dos_le32(header + 84);
  if (entry_size < 128 || entry_size % 8 != 0 || entry_size > 4096) return 1;
  count = std::min(count, partition_gpt_entries_max);
  if (table > disk->size / unit) return 1;
  for (uint32_t i = 0; i < count; i++) {
    unsigned char entry[48];
    if (!partition_read(disk, table * unit + uint64_t{i} * entry_size, entry, sizeof entry)) break;
    if (memcmp(entry, partition_gpt_basic_data, 16) != 0 &&
        memcmp(entry, partition_gpt_efi_system, 16) != 0)
      continue;
    const uint64_t first = dos_le64(entry + 32), last = dos_le64(entry + 40);
    if (first == 0 || first > disk->size / unit || last < first) continue;
    unsigned char boot[512];
    if (!partition_read(disk, first * unit, boot, sizeof boot)) continue;
    if (fat_boot_problem(boot, disk->size - first * unit, true) == nullptr)
      starts->push_back({first * unit, partition_bytes(last - first + 1, unit)});
  }
  return 0;
}

// The sector size a table's entries count in: 512, or 4096 where the
// first partition's boot sector or EBR lies at its start in 4 KiB units
// and not in 512-byte ones.
uint32_t partition_unit(dos_source *disk, const unsigned char *mbr) {
  for (size_t i = 0; i < partition_entries_max; i++) {
    const unsigned char *p = mbr + partition_entry_at + i * 16;
    if (!partition_fat_type(p[4]) && !partition_extended_type(p[4])) continue;
    unsigned char sector[512];
    const uint64_t first = dos_le32(p + 8);
    if (partition_read(disk, first * 512, sector, sizeof sector) && partition_signed(sector))
      return 512;
    const bool at_4096 =
        partition_read(disk, first * 4096, sector, sizeof sector) && partition_signed(sector);
    return at_4096 ? 4096 : 512;
  }
  return 512;
}

void partition_mbr_starts(dos_source *disk, const unsigned char *mbr,
                          std::vector<partition_extent> *starts) {
  for (size_t i = 0; i < partition_entries_max; i++) {
    if (mbr[partition_entry_at + i * 16 + 4] != 0xEE) continue;  // a GPT disk's protective entry
    if (partition_gpt_starts(disk, 512, starts) == 0 ||
        partition_gpt_starts(disk, 4096, starts) == 0)
      return;
  }
  const uint32_t unit = partition_unit(disk, mbr);
  std::vector<partition_extent> primary;
  uint64_t extended = 0;
  for (size_t i = 0; i < partition_entries_max; i++) {
    const unsigned char *p = mbr + partition_entry_at + i * 16;
    if (partition_fat_type(p[4]))
      primary.push_back({dos_le32(p + 8) * uint64_t{unit}, partition_bytes(dos_le32(p + 12), unit)});
    if (partition_extended_type(p[4]) && extended == 0) extended = dos_le32(p + 8) * uint64_t{unit};
  }
  if (!primary.empty()) starts->push_back(primary[0]);
  // Each EBR: its first entry the logical drive, from the EBR; its second
  // the next EBR, from the extended partition's start.
  uint64_t ebr = extended;
  for (unsigned n = 0; ebr != 0 && n < partition_logical_max; n++) {
    unsigned char sector[512];
    if (!partition_read(disk, ebr, sector, sizeof sector) || !partition_signed(sector)) break;
    const unsigned char *logical = sector + partition_entry_at;
    const unsigned char *next = logical + 16;
    if (partition_fat_type(logical[4]) && dos_le32(logical + 8) != 0)
      starts->push_back({ebr + dos_le32(logical + 8) * uint64_t{unit},
                         partition_bytes(dos_le32(logical + 12), unit)});
    const uint64_t following = extended + dos_le32(next + 8) * uint64_t{unit};
    if (!partition_extended_type(next[4]) || following <= ebr) break;
    ebr = following;
  }
  for (size_t i = 1; i < primary.size(); i++) starts->push_back(primary[i]);
}

// A partition's volume: the disk's bytes of its extent.
struct partition_view : dos_source {
  dos_source *disk;
  uint64_t start;
  bool owns;
};

partition_view *partition_view_of(dos_source *source) { return static_cast<partition_view *>(source); }

size_t partition_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  partition_view *view = partition_view_of(source);
  if (offset >= view->size) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, view->size - offset));
  return view->disk->calls->read_at(view->disk, view->start + offset, buffer, size);
}

// The disk's version is every volume's on it.
int partition_stamp(dos_source *source, uint64_t version[2]) {
  return dos_source_stamp(partition_view_of(source)->disk, version);
}

void partition_close(dos_source *source) {
  partition_view *view = partition_view_of(source);
  if (view->owns) view->disk->calls->close(view->disk);
  delete view;
}

const unsigned char *partition_view_bytes(dos_source *source, uint64_t offset, size_t size) {
  partition_view *view = partition_view_of(source);
  if (offset > view->size || size > view->size - offset || view->disk->calls->view == nullptr)
    return nullptr;
  return view->disk->calls->view(view->disk, view->start + offset, size);
}

const dos_source_calls partition_calls = {
    .read_at = partition_read_at,
    .stamp = partition_stamp,
    .close = partition_close,
    .open_sibling = nullptr,
    .view = partition_view_bytes,
};

}  // namespace

int partition_table_read(dos_source *disk, partition_table *table) {
  table->volumes.clear();
  unsigned char boot[512];
  if (!partition_read(disk, 0, boot, sizeof boot)) return dos_probe_declined;
  // A volume's own boot sector may hold boot code that reads as a table:
  // a sound BPB says it is one volume.
  if (fat_boot_problem(boot, disk->size, true) == nullptr || !partition_signed(boot) ||
      !partition_sane_table(disk, boot))
    return dos_probe_declined;
  partition_mbr_starts(disk, boot, &table->volumes);
  // Some DOS 1.x boot sectors end in the signature too.
  if (table->volumes.empty() && fat_dos1_floppy(disk)) return dos_probe_declined;
  return dos_probe_accepted;
}

dos_source *partition_source_make(dos_source *disk, const partition_extent &extent, bool owns) {
  auto *view = new partition_view{};
  view->calls = &partition_calls;
  view->size = extent.start < disk->size ? std::min(extent.size, disk->size - extent.start) : 0;
  view->disk = disk;
  view->start = extent.start;
  view->owns = owns;
  return view;
}

void partition_source_own(dos_source *view) { partition_view_of(view)->owns = true; }

void partition_refusal(unsigned number, size_t count, const char *refusal, char *why,
                       size_t why_size) {
  static constexpr std::string_view fat_refused = "not a FAT volume";
  const std::string_view said = refusal;
  // The FAT medium's refusal is "not a FAT volume" or "not a FAT volume
  // (REASON)"; any other, another file system's, is a whole message.
  std::string_view detail = said;
  bool framed = false;
  if (said == fat_refused) {
    detail = "no FAT boot sector";
    framed = true;
  } else if (said.size() > fat_refused.size() + 3 && said.substr(0, fat_refused.size()) == fat_refused &&
             said.substr(fat_refused.size(), 2) == " (" && said.back() == ')') {
    detail = said.substr(fat_refused.size() + 2, said.size() - fat_refused.size() - 3);
    framed = true;
  }
  char volume[24] = "";
  if (number != 0 || count > 1)
    snprintf(volume, sizeof volume, "volume @%u: ", number != 0 ? number : 1);
  const int length = static_cast<int>(detail.size());
  if (framed)
    snprintf(why, why_size, "not a FAT volume (%s%.*s)", volume, length, detail.data());
  else
    snprintf(why, why_size, "%s%.*s", volume, length, detail.data());
}
