// A FAT volume in a disk image or block device as a drive: the calls
// behind dos_host.h over fat_volume.h. The image is opened read-only and
// only ever read with pread; names, attributes, sizes and date and time
// stamps are the volume's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_host.h"
#include "dos_names.h"
#include "fat_volume.h"

namespace {

// An open file: its reader along the chain, and its directory entry's
// size and stamp for the status query.
struct fat_open {
  fat_reader reader;
  uint32_t size;
  uint16_t date, time;
};

struct fat_drive {
  fat_volume volume;
  std::vector<fat_open *> files;  // by handle; null when closed
};

fat_drive *fat_drive_of(void *drive) { return static_cast<fat_drive *>(drive); }

// A directory's handle is its first cluster; 0 is the root.
int fat_open_root(void *, int64_t *directory) {
  *directory = 0;
  return 0;
}

// The working directory is on the host, never on an image.
int fat_open_current(void *drive, int64_t *directory) { return fat_open_root(drive, directory); }

int fat_open_directory(void *, int64_t, const dos_listing &, const dos_listing_entry *entry,
                       int64_t *out) {
  if (entry == nullptr || entry->kind != dos_kind_directory) return -1;
  *out = static_cast<int64_t>(entry->host_ref & 0xFFFFFFFFu);
  return 0;
}

void fat_close_directory(void *, int64_t) {}

// The name an entry is shown and found by: its stored name and extension
// fields, their padding off, and each byte no DOS name may hold as '_' (a
// control or high byte, a blank inside, a separator, '.', '?', ':', ...),
// so that the name reads back as one and names no other path. Lower-case
// letters, which some tools store, stay.
std::string fat_shown(const unsigned char raw[11]) {
  auto field = [](const unsigned char *bytes, size_t size) {
    while (size > 0 && bytes[size - 1] == ' ') --size;
    std::string text;
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = bytes[i];
      text += dos_is_name_char(c) || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '_';
    }
    return text;
  };
  std::string name = field(raw, 8);
  const std::string extension = field(raw + 8, 3);
  if (name.empty()) name.push_back('_');
  if (!extension.empty()) {
    name.push_back('.');
    name.append(extension);
  }
  return name;
}

int fat_read_listing(void *drive, int64_t directory, dos_listing *listing) {
  std::vector<fat_entry> entries;
  if (fat_read_directory(&fat_drive_of(drive)->volume, static_cast<uint32_t>(directory),
                         &entries) != 0)
    return -1;
  listing->entries.reserve(entries.size());
  for (const fat_entry &entry : entries) {
    const std::string dos = fat_shown(entry.raw_name);
    const unsigned char kind = (entry.attributes & dos_attr_label)       ? dos_kind_other
                               : (entry.attributes & dos_attr_directory) ? dos_kind_directory
                                                                         : dos_kind_file;
    // The long name, when stored, is the name a user may type besides the
    // short one; else the short name stands for both.
    const std::string &host = entry.long_name.empty() ? dos : entry.long_name;
    const uint64_t ref = entry.first_cluster | static_cast<uint64_t>(entry.size) << 32;
    const uint32_t stamp = static_cast<uint32_t>(entry.date) << 16 | entry.time;
    dos_listing_add(listing, host, dos, kind, entry.attributes, ref, stamp);
  }
  return 0;
}

unsigned char fat_entry_kind(void *, int64_t, const dos_listing &, const dos_listing_entry &entry) {
  return entry.kind;
}

int fat_open_file(void *drive, int64_t, const dos_listing &, const dos_listing_entry &entry,
                  int64_t *file) {
  if (entry.kind != dos_kind_file) return -1;
  fat_drive *fat = fat_drive_of(drive);
  fat_entry stored{};
  stored.first_cluster = static_cast<uint32_t>(entry.host_ref & 0xFFFFFFFFu);
  stored.size = static_cast<uint32_t>(entry.host_ref >> 32);
  auto *open = new fat_open;
  open->size = stored.size;
  open->date = static_cast<uint16_t>(entry.host_stamp >> 16);
  open->time = static_cast<uint16_t>(entry.host_stamp & 0xFFFFu);
  fat_reader_start(&fat->volume, &stored, &open->reader);
  size_t slot = 0;
  while (slot < fat->files.size() && fat->files[slot] != nullptr) ++slot;
  if (slot == fat->files.size()) fat->files.push_back(nullptr);
  fat->files[slot] = open;
  *file = static_cast<int64_t>(slot);
  return 0;
}

fat_open *fat_open_of(void *drive, int64_t file) {
  fat_drive *fat = fat_drive_of(drive);
  const auto slot = static_cast<size_t>(file);
  return file >= 0 && slot < fat->files.size() ? fat->files[slot] : nullptr;
}

long fat_read_file(void *drive, int64_t file, unsigned char *buffer, size_t size) {
  fat_open *open = fat_open_of(drive, file);
  return open == nullptr ? -1 : fat_reader_read(&open->reader, buffer, size);
}

int fat_file_status(void *drive, int64_t file, dos_file_info *info) {
  const fat_open *open = fat_open_of(drive, file);
  if (open == nullptr) return -1;
  info->size = open->size;
  // A DOS date: bits 15-9 the year from 1980, 8-5 the month, 4-0 the day;
  // a DOS time: bits 15-11 the hour, 10-5 the minute, 4-0 the seconds
  // halved.
  info->modified = dos_stamp{dos_stamp_wall, 0, {}};
  dos_wall_time &wall = info->modified.wall;
  wall.year = static_cast<int16_t>(1980 + (open->date >> 9));
  wall.month = static_cast<unsigned char>((open->date >> 5) & 0x0F);
  wall.day = static_cast<unsigned char>(open->date & 0x1F);
  wall.hour = static_cast<unsigned char>(open->time >> 11);
  wall.minute = static_cast<unsigned char>((open->time >> 5) & 0x3F);
  wall.second = static_cast<unsigned char>((open->time & 0x1F) * 2);
  return 0;
}

int fat_close_file(void *drive, int64_t file) {
  fat_open *open = fat_open_of(drive, file);
  if (open == nullptr) return -1;
  delete open;
  fat_drive_of(drive)->files[static_cast<size_t>(file)] = nullptr;
  return 0;
}

// Opens a subdirectory by the name a walk took it by: for going back the
// way it came.
int fat_open_named(void *drive, int64_t directory, const char *host_name, int64_t *out) {
  dos_listing listing;
  if (fat_read_listing(drive, directory, &listing) != 0) return -1;
  for (const dos_listing_entry &entry : listing.entries)
    if (entry.kind == dos_kind_directory && dos_listing_host(listing, entry) == host_name)
      return fat_open_directory(drive, directory, listing, &entry, out);
  return -1;
}

}  // namespace

const dos_host_calls dos_fat_calls = {
    fat_open_root,      fat_open_current,    nullptr,          fat_open_directory,
    fat_open_named,     fat_close_directory, fat_read_listing, fat_entry_kind,
    fat_open_file,      fat_read_file,       fat_file_status,  fat_close_file,
    nullptr,            nullptr,  // reads never wait on a device worth hinting
};

int dos_fat_make_drive(const char *path, void **drive, char *why, size_t why_size) {
  // O_NOATIME where the host allows it (the image's owner), so that even
  // its access time stays as it was.
  int fd = open(path, O_RDONLY | O_NOATIME | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EPERM) fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(why, why_size, "%s", strerror(errno));
    return -1;
  }
  auto *fat = new fat_drive;
  if (fat_volume_open(fd, &fat->volume, why, why_size) != 0) {
    close(fd);
    delete fat;
    return -1;
  }
  *drive = fat;
  return 0;
}
