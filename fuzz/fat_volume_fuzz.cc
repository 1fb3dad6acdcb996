// Arbitrary bytes mounted as a disk image: whatever the boot sector,
// directories and chains say, the volume is either refused or walked to
// the end. Every directory is listed, every file read along its chain;
// nothing reads past the image, no walk or read runs on without end, a
// file never yields more than its size, and a failed read stays failed; a
// directory read only in part, and only such a one, says why.
// The medium over the same bytes shows every root entry by a DOS name of
// 1 to 12 characters, none with a control byte. Each numbered volume of a
// partitioned disk opens inside the image or is refused with a reason.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "crc32/crc32.h"
#include "dos/dos_host.h"
#include "dos/drives/dos_mount.h"
#include "dos/formats/fat_volume.h"
#include "dos/testing/memory_host.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

void read_file(const fat_volume &volume, const fat_entry &entry) {
  fat_reader reader;
  fat_reader_start(&volume, &entry, &reader);
  static unsigned char buffer[crc32_chunk];
  uint64_t total = 0;
  uint32_t crc = crc32_initial;
  for (uint64_t calls = 0;; ++calls) {
    check(calls <= uint64_t{entry.size} + 2);  // each call ends or moves on
    long n = fat_reader_read(&reader, buffer, calls % 2 ? 777 : sizeof buffer);
    if (n < 0) {
      check(fat_reader_read(&reader, buffer, 1) == -1);
      // Why, in words: never that the image could not be read, which
      // bytes in memory always can.
      check(reader.broke != fat_break_none && reader.broke != fat_break_read);
      check(fat_break_words(reader.broke)[0] != '\0');
      return;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    check(total <= entry.size);
    crc = crc32_block(buffer, static_cast<int16_t>(n), crc);
  }
  check(total == entry.size);
}

// Whether a directory's listing says why exactly when it was cut: read
// here as a file along the same chain (or the fixed root's bytes), a
// directory is whole when an entry whose first byte is 0 comes before the
// break, or the chain ends at its end mark; 2 MiB read with neither is
// FAT's limit, of which a longer chain is damaged.
void check_cut_says_why(const fat_volume &volume, uint32_t cluster, const char *damaged) {
  const uint64_t limit = uint64_t{65536} * 32;
  std::string bytes;
  bool broken;  // the bytes stop short of the chain's end mark
  if (cluster == 0 && volume.fat_bits != 32) {
    const uint64_t size = uint64_t{volume.root_entries} * 32;
    bytes.resize(size);
    const uint64_t held = volume.image_size - volume.root_offset;  // open checked it is some
    const size_t got = volume.source->calls->read_at(volume.source, volume.root_offset,
                                                     reinterpret_cast<unsigned char *>(bytes.data()),
                                                     held < size ? held : size);
    bytes.resize(got);
    broken = got < size;
  } else {
    fat_entry entry{};
    entry.first_cluster = cluster == 0 ? volume.root_cluster : cluster;
    entry.size = static_cast<uint32_t>(limit);
    fat_reader reader;
    fat_reader_start(&volume, &entry, &reader);
    static unsigned char buffer[64 * 1024];
    long n;
    while ((n = fat_reader_read(&reader, buffer, sizeof buffer)) > 0)
      bytes.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
    // A chain exactly as long as the limit may end there or go on.
    if (n == 0) return;
    broken = reader.broke != fat_break_short;
  }
  bool ended = false;
  for (size_t at = 0; at + 32 <= bytes.size() && !ended; at += 32) ended = bytes[at] == '\0';
  check((damaged != nullptr) == (broken && !ended));
}

// Each directory once, by its first cluster: a directory that holds
// itself or an ancestor is not walked again.
void walk(const fat_volume &volume, uint32_t cluster, std::set<uint32_t> *seen, int depth) {
  if (depth > 64 || !seen->insert(cluster).second) return;
  std::vector<fat_entry> entries;
  const char *damaged = nullptr;
  if (fat_read_directory(&volume, cluster, &entries, &damaged) != 0) return;
  check(entries.size() <= static_cast<size_t>(volume.cluster_count + 1) *
                              (volume.cluster_bytes / 32 + 1) + volume.root_entries);
  // FAT's limit holds (a fixed root holds up to 65,535), and a directory
  // cut at it says why.
  check(entries.size() <= 65536);
  check(damaged == nullptr || damaged[0] != '\0');
  // Bytes in memory can always be read.
  check(damaged == nullptr || strcmp(damaged, "image could not be read") != 0);
  check_cut_says_why(volume, cluster, damaged);
  for (const fat_entry &entry : entries) {
    if (entry.attributes & 0x08) continue;
    if (entry.attributes & 0x10)
      walk(volume, entry.first_cluster, seen, depth + 1);
    else
      read_file(volume, entry);
  }
}

void check_shown(dos_entry_sink *, const dos_entry &entry) {
  check(!entry.dos_name.empty() && entry.dos_name.size() <= 12);
  for (char c : entry.dos_name) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  check(!entry.host_name.empty());
}

void reserve_any(dos_entry_sink *, size_t, size_t) {}

// The root as the medium gives it to the layer, of the volume the mount
// pipeline finds (a partitioned disk's volume number, 0 for the first that
// reads), whichever medium reads it.
void list_root(const std::string &bytes, unsigned number) {
  dos_volume *volume = nullptr;
  char why[160] = "";
  if (dos_mount_source(memory_source_make(bytes), number, &volume, why, sizeof why) != 0) {
    check(why[0] != '\0');
    return;
  }
  const dos_medium &medium = *volume->medium;
  dos_directory *root = nullptr;
  check(medium.open_root(volume, &root) == 0);
  dos_entry_sink sink = {reserve_any, check_shown};
  medium.read_directory(root, &sink);
  medium.close_directory(root);
  dos_volume_close(volume);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  dos_source *source = memory_source_make(bytes);
  fat_volume volume;
  char why[128];
  const int opened = fat_volume_open(source, &volume, why, sizeof why);
  if (opened != 0) {
    check(why[0] != '\0');
  } else {
    // The fixed root's first sector at least, and every table.
    check(volume.image_size == size &&
          volume.root_offset + (volume.fat_bits == 32 ? 0 : volume.bytes_per_sector) <= size);
    check(volume.fat_bits == 12 || volume.fat_bits == 16 || volume.fat_bits == 32);
    std::set<uint32_t> seen;
    walk(volume, 0, &seen, 0);
  }
  source->calls->close(source);
  for (unsigned number = 0; number <= 4; ++number) list_root(bytes, number);
  return 0;
}
