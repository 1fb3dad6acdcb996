// Arbitrary bytes mounted as a disk image: whatever the boot sector,
// directories and chains say, the volume is either refused or walked to
// the end. Every directory is listed, every file read along its chain;
// nothing reads past the image, no walk or read runs on without end, a
// file never yields more than its size, and a failed read stays failed.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "crc32/crc32.h"
#include "dos/fat_volume.h"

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
      return;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    check(total <= entry.size);
    crc = crc32_block(buffer, static_cast<int16_t>(n), crc);
  }
  check(total == entry.size);
}

// Each directory once, by its first cluster: a directory that holds
// itself or an ancestor is not walked again.
void walk(const fat_volume &volume, uint32_t cluster, std::set<uint32_t> *seen, int depth) {
  if (depth > 64 || !seen->insert(cluster).second) return;
  std::vector<fat_entry> entries;
  if (fat_read_directory(&volume, cluster, &entries) != 0) return;
  check(entries.size() <= static_cast<size_t>(volume.cluster_count + 1) *
                              (volume.cluster_bytes / 32 + 1) + volume.root_entries);
  for (const fat_entry &entry : entries) {
    check(strnlen(entry.short_name, sizeof entry.short_name) < sizeof entry.short_name);
    if (entry.attributes & 0x08) continue;
    if (entry.attributes & 0x10)
      walk(volume, entry.first_cluster, seen, depth + 1);
    else
      read_file(volume, entry);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int fd = memfd_create("image", MFD_CLOEXEC);
  check(fd >= 0);
  check(ftruncate(fd, 0) == 0);
  check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  fat_volume volume;
  char why[128];
  if (fat_volume_open(fd, &volume, why, sizeof why) != 0) {
    check(why[0] != '\0');
    return 0;
  }
  check(volume.image_size == size);
  check(volume.fat_bits == 12 || volume.fat_bits == 16 || volume.fat_bits == 32);
  std::set<uint32_t> seen;
  walk(volume, 0, &seen, 0);
  return 0;
}
