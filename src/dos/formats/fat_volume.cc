// Reading FAT volumes from a disk image's bytes. Field offsets and limits
// are those of the FAT on-disk format as Microsoft published it
// ("FAT32 File System", fatgen103).
#include "dos/formats/fat_volume.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "dos/dos_bytes.h"

namespace {

const uint32_t fat_cache_block = 64 * 1024;
const size_t fat_dir_piece_bytes = size_t{64} * 1024;  // a multiple of the entry size
const uint32_t fat_dir_entry_bytes = 32;
// FAT's own limit on a directory: 65,536 entries, 2 MiB, a whole number of
// clusters of any size (at most 512 KiB).
const uint64_t fat_dir_max_bytes = uint64_t{65536} * fat_dir_entry_bytes;
const unsigned char fat_attr_long_name = 0x0F;  // read-only, hidden, system, volume
const unsigned fat_lfn_units_per_entry = 13;
const unsigned fat_lfn_max_entries = 20;  // 255 characters

void fat_set_why(char *why, size_t why_size, const char *text) {
  if (why && why_size) dos_copy_text(why, why_size, text);
}

// Reads up to size bytes at offset: returns the bytes read, fewer only at
// the end of the image or on an error. Nothing is read past image_size,
// the source's size when the volume was opened, so an image shorter than
// its volume fails the same way whether the source stops there or not.
size_t fat_read_at(const fat_volume *volume, unsigned char *buffer, size_t size, uint64_t offset) {
  if (offset >= volume->image_size) return 0;
  if (size > volume->image_size - offset) size = static_cast<size_t>(volume->image_size - offset);
  return volume->source->calls->read_at(volume->source, offset, buffer, size);
}

bool fat_power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

// Checks the BPB of the boot sector and fills *volume from it. A floppy
// may lack the boot sector's signature and still have a sound BPB.
const char *fat_read_bpb(const unsigned char *boot, bool signed_only, fat_volume *volume) {
  if (signed_only && (boot[510] != 0x55 || boot[511] != 0xAA)) return "not a FAT volume";
  uint32_t bytes_per_sector = dos_le16(boot + 11);
  uint32_t sectors_per_cluster = boot[13];
  uint32_t reserved = dos_le16(boot + 14);
  uint32_t fat_count = boot[16];
  uint32_t root_entries = dos_le16(boot + 17);
  uint32_t total = dos_le16(boot + 19) ? dos_le16(boot + 19) : dos_le32(boot + 32);
  uint32_t fat_sectors = dos_le16(boot + 22) ? dos_le16(boot + 22) : dos_le32(boot + 36);
  unsigned char media = boot[21];

  if (!fat_power_of_two(bytes_per_sector) || bytes_per_sector < 512 || bytes_per_sector > 4096)
    return "bad bytes per sector";
  if (sectors_per_cluster == 0) return "zero sectors per cluster";
  if (!fat_power_of_two(sectors_per_cluster)) return "bad sectors per cluster";
  if (reserved == 0) return "zero reserved sectors";
  if (fat_count == 0) return "no file allocation tables";
  if (media != 0xF0 && media < 0xF8) return "bad media descriptor";
  if (fat_sectors == 0) return "zero file allocation table size";
  if (total == 0) return "zero total sectors";

  uint64_t fat_end =
      static_cast<uint64_t>(reserved) + static_cast<uint64_t>(fat_count) * fat_sectors;
  if (fat_end > total) return "file allocation tables past the end";
  uint32_t root_sectors =
      (root_entries * fat_dir_entry_bytes + bytes_per_sector - 1) / bytes_per_sector;
  if (fat_end + root_sectors > total) return "root directory past the end";
  uint64_t clusters = (total - fat_end - root_sectors) / sectors_per_cluster;
  if (clusters == 0) return "no data clusters";

  // The FAT type follows from the cluster count alone.
  int fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  // 0x0FFFFFF7 is the bad-cluster mark, so the highest cluster is 0x0FFFFFF6.
  if (clusters > 0x0FFFFFF5) return "too many clusters";
  uint64_t fat_bytes = static_cast<uint64_t>(fat_sectors) * bytes_per_sector;
  if ((clusters + 2) * static_cast<uint64_t>(fat_bits) > fat_bytes * 8)
    return "file allocation table too small";
  if (fat_bits != 32 && root_entries == 0) return "no root directory entries";

  volume->fat_bits = fat_bits;
  volume->bytes_per_sector = bytes_per_sector;
  volume->sectors_per_cluster = sectors_per_cluster;
  volume->cluster_bytes = bytes_per_sector * sectors_per_cluster;
  volume->fat_bytes = fat_bytes;
  volume->fat_offset = static_cast<uint64_t>(reserved) * bytes_per_sector;
  volume->root_offset = fat_end * bytes_per_sector;
  volume->root_entries = fat_bits == 32 ? 0 : root_entries;
  volume->root_cluster = 0;
  volume->data_offset =
      volume->root_offset + static_cast<uint64_t>(root_sectors) * bytes_per_sector;
  volume->cluster_count = static_cast<uint32_t>(clusters);
  if (fat_bits == 32) {
    // BPB_ExtFlags: bit 7 set means only the FAT numbered in bits 0-3 is
    // kept up to date.
    uint16_t ext_flags = dos_le16(boot + 40);
    uint32_t active = ext_flags & 0x0F;
    if ((ext_flags & 0x80) && active < fat_count) volume->fat_offset += active * fat_bytes;
    volume->root_cluster = dos_le32(boot + 44) & 0x0FFFFFFF;
    if (volume->root_cluster < 2 || volume->root_cluster > clusters + 1)
      return "bad root directory cluster";
  }
  // Tables or a root the image does not hold would list as an empty disk.
  if (fat_end * bytes_per_sector > volume->image_size)
    return "file allocation tables past the end of the image";
  // A fixed root the image holds only in part is listed as far as it
  // goes, and said to be cut.
  if (fat_bits != 32 && volume->root_offset + bytes_per_sector > volume->image_size)
    return "root directory past the end of the image";
  return nullptr;
}

// The FAT entry of cluster into *value: 0 on success, -1 on a read error.
int fat_entry_of(const fat_volume *volume, uint32_t cluster, uint32_t *value) {
  uint64_t at = volume->fat_bits == 12   ? cluster + cluster / 2
                : volume->fat_bits == 16 ? static_cast<uint64_t>(cluster) * 2
                                         : static_cast<uint64_t>(cluster) * 4;
  uint32_t width = volume->fat_bits == 32 ? 4 : 2;
  uint64_t offset = volume->fat_offset + at;
  std::vector<unsigned char> &cache = volume->fat_cache;
  if (cache.empty() || offset < volume->fat_cache_offset ||
      offset + width > volume->fat_cache_offset + cache.size()) {
    // Blocks are aligned from the start of the table and overlap by a few
    // bytes, so that an entry is never split between two of them.
    uint64_t start = at / fat_cache_block * fat_cache_block;
    uint64_t length = fat_cache_block + 4;
    if (length > volume->fat_bytes - start) length = volume->fat_bytes - start;
    cache.resize(length);
    size_t got = fat_read_at(volume, cache.data(), length, volume->fat_offset + start);
    cache.resize(got);
    volume->fat_cache_offset = volume->fat_offset + start;
    if (offset + width > volume->fat_cache_offset + got) return -1;
  }
  const unsigned char *p = cache.data() + (offset - volume->fat_cache_offset);
  if (volume->fat_bits == 12) {
    uint16_t pair = dos_le16(p);
    *value = cluster & 1 ? pair >> 4 : pair & 0x0FFF;
  } else if (volume->fat_bits == 16) {
    *value = dos_le16(p);
  } else {
    *value = dos_le32(p) & 0x0FFFFFFF;  // the top four bits are reserved
  }
  return 0;
}

enum fat_link_kind { fat_link_next, fat_link_end, fat_link_broken };

// What a FAT entry's value means: the next cluster, the end of the chain,
// or a free, reserved or bad cluster, or one outside the volume.
fat_link_kind fat_classify_link(const fat_volume *volume, uint32_t value) {
  if (value >= 2 && value <= volume->cluster_count + 1) return fat_link_next;
  uint32_t end_mark = volume->fat_bits == 12 ? 0xFF8 : volume->fat_bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  return value >= end_mark ? fat_link_end : fat_link_broken;
}

// How a link that is no next cluster breaks a file's chain: 0 is free,
// the value just below the end marks is the bad-cluster mark, and the
// values between the volume's last cluster and it are reserved, as are
// 1 and, on FAT12 and FAT16, the values a 32-bit table would use.
int fat_break_of_link(const fat_volume *volume, uint32_t value) {
  const uint32_t bad_mark = volume->fat_bits == 12 ? 0xFF7 : volume->fat_bits == 16 ? 0xFFF7 : 0x0FFFFFF7;
  const uint32_t reserved_from = volume->fat_bits == 12 ? 0xFF0 : volume->fat_bits == 16 ? 0xFFF0 : 0x0FFFFFF0;
  if (value == 0) return fat_break_free;
  if (value > bad_mark) return fat_break_short;  // an end mark
  if (value == bad_mark) return fat_break_bad;
  if (value == 1 || value >= reserved_from) return fat_break_reserved;
  return fat_break_outside;
}

// Why a directory's chain stopped before its end (fat_break_free ..
// fat_break_loop, fat_break_read), in words that follow "damaged directory
// DIR: " as a file's follow "cluster chain of NAME ".
const char *fat_directory_break_words(int broke) {
  switch (broke) {
    case fat_break_free: return "directory's cluster chain runs into a free cluster";
    case fat_break_bad: return "directory's cluster chain runs into a cluster marked bad";
    case fat_break_reserved: return "directory's cluster chain runs into a reserved cluster";
    case fat_break_outside: return "directory's cluster chain runs past the volume's last cluster";
    case fat_break_loop: return "directory's cluster chain comes back on itself";
    default: return "image could not be read";
  }
}

// Why a directory's read up to end came up short: the image ends before
// it, or the read failed.
const char *fat_directory_cut(const fat_volume *volume, uint64_t end) {
  return end > volume->image_size ? "image ends inside the directory" : "image could not be read";
}

bool fat_valid_cluster(const fat_volume *volume, uint32_t cluster) {
  return cluster >= 2 && cluster <= volume->cluster_count + 1;
}

uint64_t fat_cluster_offset(const fat_volume *volume, uint32_t cluster) {
  return volume->data_offset + static_cast<uint64_t>(cluster - 2) * volume->cluster_bytes;
}

unsigned char fat_short_name_checksum(const unsigned char *name) {
  unsigned char sum = 0;
  for (int i = 0; i < 11; i++)
    sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

void fat_append_utf8(std::string *out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A long name being gathered from its entries, which come last part first.
struct fat_long_name_parts {
  uint16_t units[fat_lfn_max_entries * fat_lfn_units_per_entry];
  unsigned count;     // entries in the sequence; 0 when none is open
  unsigned next;      // ordinal expected next; 0 once complete
  unsigned char checksum;
};

void fat_take_long_name_entry(fat_long_name_parts *parts, const unsigned char *e) {
  unsigned ordinal = e[0] & 0x1F;
  if (e[0] & 0x40) {
    parts->count = 0;
    if (ordinal == 0 || ordinal > fat_lfn_max_entries) return;
    parts->count = ordinal;
    parts->checksum = e[13];
  } else if (parts->count == 0 || ordinal == 0 || ordinal != parts->next ||
             e[13] != parts->checksum) {
    // Ordinal 0 never follows: the sequence ends at 1, so after it nothing
    // continues, and an entry numbered 0 would be placed before the first.
    parts->count = 0;
    return;
  }
  // Characters at 1 (5), 14 (6) and 28 (2), UTF-16 little-endian.
  static const unsigned char unit_at[fat_lfn_units_per_entry] = {1,  3,  5,  7,  9,  14, 16,
                                                             18, 20, 22, 24, 28, 30};
  uint16_t *units = parts->units + static_cast<size_t>(ordinal - 1) * fat_lfn_units_per_entry;
  for (unsigned i = 0; i < fat_lfn_units_per_entry; i++) units[i] = dos_le16(e + unit_at[i]);
  parts->next = ordinal - 1;
}

std::string fat_decode_long_name(const fat_long_name_parts *parts) {
  std::string out;
  unsigned total = parts->count * fat_lfn_units_per_entry;
  for (unsigned i = 0; i < total && parts->units[i] != 0; i++) {
    uint32_t unit = parts->units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < total && parts->units[i + 1] >= 0xDC00 &&
        parts->units[i + 1] < 0xE000) {
      fat_append_utf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (parts->units[i + 1] - 0xDC00));
      i++;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      fat_append_utf8(&out, 0xFFFD);  // a lone surrogate
    } else {
      fat_append_utf8(&out, unit);
    }
  }
  return out;
}

bool fat_is_dot_entry(const unsigned char *name) {
  static const char dot[12] = ".          ";
  static const char dot_dot[12] = "..         ";
  return memcmp(name, dot, 11) == 0 || memcmp(name, dot_dot, 11) == 0;
}

void fat_fill_entry(const fat_volume *volume, const unsigned char *e, fat_entry *entry) {
  memcpy(entry->raw_name, e, 11);
  if (entry->raw_name[0] == 0x05) entry->raw_name[0] = 0xE5;  // 0xE5 would mean deleted
  entry->attributes = e[11];
  entry->first_cluster = dos_le16(e + 26);
  if (volume->fat_bits == 32) entry->first_cluster |= static_cast<uint32_t>(dos_le16(e + 20)) << 16;
  entry->time = dos_le16(e + 22);
  entry->date = dos_le16(e + 24);
  entry->size = dos_le32(e + 28);
}

// Turns raw directory entries into *entries. Returns 1 at the entry that
// ends the directory, else 0.
int fat_parse_entries(const fat_volume *volume, const unsigned char *data, size_t count,
                  fat_long_name_parts *parts, std::vector<fat_entry> *entries) {
  for (size_t i = 0; i < count; i++) {
    const unsigned char *e = data + i * fat_dir_entry_bytes;
    if (e[0] == 0) return 1;
    if (e[0] == 0xE5) {
      parts->count = 0;
      continue;
    }
    if ((e[11] & 0x3F) == fat_attr_long_name) {
      fat_take_long_name_entry(parts, e);
      continue;
    }
    bool named = parts->count && parts->next == 0 && parts->checksum == fat_short_name_checksum(e);
    if (!fat_is_dot_entry(e)) {
      fat_entry entry;
      fat_fill_entry(volume, e, &entry);
      if (named) entry.long_name = fat_decode_long_name(parts);
      entries->push_back(std::move(entry));
    }
    parts->count = 0;
  }
  return 0;
}


// Another file system's boot sector, by the name it keeps at offset 3.
const char *fat_other_file_system(const unsigned char *boot) {
  if (memcmp(boot + 3, "EXFAT   ", 8) == 0) return "exFAT volume: not supported";
  if (memcmp(boot + 3, "NTFS    ", 8) == 0) return "NTFS volume: not supported";
  return nullptr;
}

// DOS 1.x floppies carry no BPB: the media byte that begins the table,
// with the image's size, names one of four fixed layouts (one reserved
// sector, two tables, 512-byte sectors). The layout is made into a boot
// sector for fat_read_bpb to check like any other.
int fat_dos1_layout(fat_volume *volume) {
  static const struct {
    unsigned char media;
    uint32_t sectors;
    unsigned char sectors_per_cluster, fat_sectors;
    uint16_t root_entries;
  } layouts[] = {
      {0xFE, 320, 1, 1, 64},   // 160K: one side, 8 sectors a track
      {0xFC, 360, 1, 2, 64},   // 180K: one side, 9 sectors a track
      {0xFF, 640, 2, 1, 112},  // 320K: two sides, 8 sectors a track
      {0xFD, 720, 2, 2, 112},  // 360K: two sides, 9 sectors a track
  };
  unsigned char fat[3];
  if (fat_read_at(volume, fat, sizeof fat, 512) != sizeof fat || fat[1] != 0xFF || fat[2] != 0xFF)
    return 1;
  for (const auto &layout : layouts) {
    if (fat[0] != layout.media || volume->image_size != static_cast<uint64_t>(layout.sectors) * 512)
      continue;
    unsigned char boot[512] = {};
    boot[11] = 0x00, boot[12] = 0x02;  // 512 bytes a sector
    boot[13] = layout.sectors_per_cluster;
    boot[14] = 1;
    boot[16] = 2;
    boot[17] = static_cast<unsigned char>(layout.root_entries);
    boot[19] = static_cast<unsigned char>(layout.sectors);
    boot[20] = static_cast<unsigned char>(layout.sectors >> 8);
    boot[21] = layout.media;
    boot[22] = layout.fat_sectors;
    return fat_read_bpb(boot, false, volume) ? 1 : 0;
  }
  return 1;
}

}  // namespace

const char *fat_boot_problem(const unsigned char *boot, uint64_t image_size, bool signed_only) {
  fat_volume scratch{};
  scratch.image_size = image_size;
  return fat_read_bpb(boot, signed_only, &scratch);
}

bool fat_dos1_floppy(dos_source *source) {
  fat_volume scratch{};
  scratch.source = source;
  scratch.image_size = source->size;
  return fat_dos1_layout(&scratch) == 0;
}

int fat_volume_open(dos_source *source, fat_volume *volume, char *why, size_t why_size) {
  volume->source = source;
  volume->fat_cache.clear();
  volume->fat_cache_offset = 0;
  volume->image_size = source->size;

  unsigned char boot[512];
  if (fat_read_at(volume, boot, sizeof boot, 0) != sizeof boot) {
    fat_set_why(why, why_size, "truncated boot sector");
    return fat_open_not_fat;
  }
  const char *other = fat_other_file_system(boot);
  if (other) {
    fat_set_why(why, why_size, other);
    return fat_open_other;
  }
  // Unsigned, a floppy's BPB or a DOS 1.x floppy's fixed layout.
  const bool is_signed = boot[510] == 0x55 && boot[511] == 0xAA;
  const char *problem = fat_read_bpb(boot, true, volume);
  if (problem && !is_signed && fat_read_bpb(boot, false, volume) != nullptr)
    problem = "not a FAT volume";
  else if (problem && !is_signed)
    problem = nullptr;
  // Some DOS 1.x boot sectors end in the signature too.
  if (problem && fat_dos1_layout(volume) == 0) problem = nullptr;
  fat_set_why(why, why_size, problem ? problem : "");
  return problem ? fat_open_not_fat : fat_open_ok;
}

int fat_read_directory(const fat_volume *volume, uint32_t first_cluster,
                       std::vector<fat_entry> *entries, const char **damaged) {
  entries->clear();
  if (damaged != nullptr) *damaged = nullptr;
  fat_long_name_parts parts;
  parts.count = 0;
  std::vector<unsigned char> data;

  if (first_cluster == 0 && volume->fat_bits != 32) {
    size_t bytes = static_cast<size_t>(volume->root_entries) * fat_dir_entry_bytes;
    data.resize(bytes);
    size_t got = fat_read_at(volume, data.data(), bytes, volume->root_offset);
    if (got < fat_dir_entry_bytes) return 1;
    if (fat_parse_entries(volume, data.data(), got / fat_dir_entry_bytes, &parts, entries) == 0 &&
        got < bytes && damaged != nullptr)
      *damaged = fat_directory_cut(volume, volume->root_offset + bytes);
    return 0;
  }

  if (first_cluster == 0) first_cluster = volume->root_cluster;
  if (!fat_valid_cluster(volume, first_cluster)) return 1;
  // The whole chain first, from the cached table: it gives the runs of
  // consecutive clusters to read at once, and stops exactly where the
  // chain comes back on itself, so no cluster is listed twice. A chain
  // longer than a directory may be is damaged past that: what it holds
  // up to there is listed.
  const uint64_t most = fat_dir_max_bytes / volume->cluster_bytes;
  std::vector<uint32_t> chain{first_cluster};
  std::unordered_set<uint32_t> seen{first_cluster};
  // Where the chain stops short of an end mark: the limit, or a break,
  // which matters only when no end entry comes before it.
  const char *stopped = nullptr;
  for (;;) {
    uint32_t value;
    if (chain.size() > volume->cluster_count) break;
    if (fat_entry_of(volume, chain.back(), &value) != 0) {
      stopped = fat_directory_break_words(fat_break_read);
      break;
    }
    const fat_link_kind link = fat_classify_link(volume, value);
    if (link == fat_link_broken) stopped = fat_directory_break_words(fat_break_of_link(volume, value));
    if (link != fat_link_next) break;
    if (chain.size() >= most) {
      stopped = "more than 65536 entries";
      break;
    }
    if (!seen.insert(value).second) {
      stopped = fat_directory_break_words(fat_break_loop);
      break;
    }
    chain.push_back(value);
  }

  // Consecutive clusters are read together, in pieces of at most
  // fat_dir_piece_bytes: what a chain claims never sizes a buffer, and reading
  // stops at the image's end.
  for (size_t i = 0; i < chain.size();) {
    size_t run = 1;
    while (i + run < chain.size() && chain[i + run] == chain[i] + run) run++;
    uint64_t offset = fat_cluster_offset(volume, chain[i]);
    uint64_t left = run * static_cast<uint64_t>(volume->cluster_bytes);
    while (left > 0) {
      size_t bytes = left < fat_dir_piece_bytes ? static_cast<size_t>(left) : fat_dir_piece_bytes;
      data.resize(bytes);
      size_t got = fat_read_at(volume, data.data(), bytes, offset);
      if (got < fat_dir_entry_bytes && offset == fat_cluster_offset(volume, first_cluster))
        return 1;
      if (fat_parse_entries(volume, data.data(), got / fat_dir_entry_bytes, &parts, entries))
        return 0;
      if (got < bytes) {
        if (damaged != nullptr) *damaged = fat_directory_cut(volume, offset + bytes);
        return 0;
      }
      offset += bytes;
      left -= bytes;
    }
    i += run;
  }
  // Every cluster read, and no end entry among them.
  if (damaged != nullptr) *damaged = stopped;
  return 0;
}

int fat_directory_parent(const fat_volume *volume, uint32_t first_cluster, uint32_t *parent) {
  if (!fat_valid_cluster(volume, first_cluster)) return -1;
  // As much of the two entries as can be read: a directory of which not
  // even one entry can be read cannot be listed either.
  unsigned char first[2 * fat_dir_entry_bytes];
  const size_t got =
      fat_read_at(volume, first, sizeof first, fat_cluster_offset(volume, first_cluster));
  if (got < fat_dir_entry_bytes) return -1;
  static const char dot_dot[12] = "..         ";
  for (size_t at = 0; at + fat_dir_entry_bytes <= got; at += fat_dir_entry_bytes) {
    const unsigned char *e = first + at;
    if (memcmp(e, dot_dot, 11) != 0 || !(e[11] & dos_attr_directory)) continue;
    fat_entry entry;
    fat_fill_entry(volume, e, &entry);
    *parent = entry.first_cluster;
    return 0;
  }
  return 1;
}

const char *fat_break_words(int broke) {
  switch (broke) {
    case fat_break_free: return "runs into a free cluster";
    case fat_break_bad: return "runs into a cluster marked bad";
    case fat_break_reserved: return "runs into a reserved cluster";
    case fat_break_outside: return "runs past the volume's last cluster";
    case fat_break_short: return "ends before the file does";
    case fat_break_loop: return "comes back on itself";
    case fat_break_image_end: return "image ends inside the file";
    default: return "image could not be read";
  }
}

bool fat_break_of_chain(int broke) { return broke >= fat_break_free && broke <= fat_break_loop; }

void fat_reader_start(const fat_volume *volume, const fat_entry *entry, fat_reader *reader) {
  reader->volume = volume;
  reader->cluster = entry->first_cluster;
  reader->offset_in_cluster = 0;
  reader->remaining = entry->size;
  reader->clusters_walked = 0;
  reader->failed = 0;
  reader->broke = fat_break_none;
  reader->runs.clear();
  reader->run_first = entry->first_cluster;
  reader->run_limit = UINT32_MAX;
}

namespace {

// True when cluster, reached from the last cluster of the current run,
// was passed before. Each new run is looked up among the earlier ones,
// and may grow only up to the next of them.
bool fat_chain_revisits(fat_reader *reader, uint32_t from, uint32_t cluster) {
  if (cluster == from + 1) return cluster >= reader->run_limit;
  reader->runs[reader->run_first] = from;
  auto after = reader->runs.upper_bound(cluster);
  if (after != reader->runs.begin() && std::prev(after)->second >= cluster) return true;
  reader->run_first = cluster;
  reader->run_limit = after == reader->runs.end() ? UINT32_MAX : after->first;
  return false;
}

// Moves the reader from the cluster it has finished to the next one in the
// chain. fat_break_none, else how the chain breaks, ends or loops there.
int fat_step_chain(fat_reader *reader, uint32_t from, uint32_t *next) {
  const fat_volume *volume = reader->volume;
  if (fat_entry_of(volume, from, next) != 0) return fat_break_read;
  if (fat_classify_link(volume, *next) != fat_link_next) return fat_break_of_link(volume, *next);
  if (++reader->clusters_walked > volume->cluster_count) return fat_break_loop;
  return fat_chain_revisits(reader, from, *next) ? fat_break_loop : fat_break_none;
}

// The reader's first break: what its later reads fail by.
long fat_reader_break(fat_reader *reader, int broke, size_t done) {
  reader->failed = 1;
  if (reader->broke == fat_break_none) reader->broke = broke;
  return done > 0 ? static_cast<long>(done) : -1;
}

}  // namespace

long fat_reader_read(fat_reader *reader, unsigned char *buffer, size_t size) {
  if (reader->failed) return -1;
  const fat_volume *volume = reader->volume;
  const uint32_t cluster_bytes = volume->cluster_bytes;
  if (cluster_bytes == 0) return -1;  // never so on a volume fat_volume_open took
  size_t done = 0;
  int broke = fat_break_none;
  while (done < size && reader->remaining > 0) {
    if (reader->clusters_walked == 0) {
      if (!fat_valid_cluster(volume, reader->cluster)) {
        // A file with bytes and no first cluster has no chain at all.
        broke = reader->cluster == 0 ? fat_break_short : fat_break_outside;
        break;
      }
      reader->clusters_walked = 1;
    } else if (reader->offset_in_cluster == cluster_bytes) {
      uint32_t next;
      broke = fat_step_chain(reader, reader->cluster, &next);
      if (broke != fat_break_none) break;
      reader->cluster = next;
      reader->offset_in_cluster = 0;
    }
    // Take in the following clusters while they are consecutive on disk and
    // the request reaches into them. A broken link ends the run; the next
    // pass meets it again and fails.
    size_t want = size - done;
    if (want > reader->remaining) want = reader->remaining;
    size_t run_bytes = cluster_bytes - reader->offset_in_cluster;
    uint32_t last = reader->cluster;
    bool loops = false;  // the run ends where the chain comes back: read up to there
    while (run_bytes < want) {
      uint32_t next;
      if (fat_entry_of(volume, last, &next) != 0 || next != last + 1 ||
          fat_classify_link(volume, next) != fat_link_next)
        break;
      if (fat_step_chain(reader, last, &next) != 0) {
        loops = true;
        break;
      }
      last = next;
      run_bytes += cluster_bytes;
    }
    size_t n = want < run_bytes ? want : run_bytes;
    uint64_t offset = fat_cluster_offset(volume, reader->cluster) + reader->offset_in_cluster;
    // What an image cut short holds of the file is read, then the read fails.
    size_t got = fat_read_at(volume, buffer + done, n, offset);
    done += got;
    reader->remaining -= static_cast<uint32_t>(got);
    if (got != n)
      return fat_reader_break(reader, offset + n > volume->image_size ? fat_break_image_end : fat_break_read, done);
    if (loops) return fat_reader_break(reader, fat_break_loop, done);
    // Stay on the last cluster touched, at its end when it is used up, so
    // the chain is followed only when more is wanted.
    uint64_t end = static_cast<uint64_t>(reader->offset_in_cluster) + n;
    uint32_t whole = static_cast<uint32_t>((end - 1) / cluster_bytes);
    reader->cluster += whole;
    reader->offset_in_cluster =
        static_cast<uint32_t>(end - static_cast<uint64_t>(whole) * cluster_bytes);
  }
  // A chain that breaks ends the file with what was read before the break,
  // as a short read; the next read fails.
  if (done < size && reader->remaining > 0) return fat_reader_break(reader, broke, done);
  return static_cast<long>(done);
}
