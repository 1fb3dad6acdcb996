// A FAT volume in a disk image or block device as a medium: the calls
// behind dos_host.h over fat_volume.h. The image is only ever read, through
// its byte source; names, attributes, sizes and date and time stamps are
// the volume's own.

#include "dos/media/fat_medium.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/names/dos_names.h"
#include "dos/formats/fat_volume.h"

namespace {

struct fat_drive : dos_volume {
  fat_volume volume;
};

// A directory by its first cluster; 0 is the root.
struct fat_directory : dos_directory {
  uint32_t cluster;
};

// An open file: its reader along the chain, and its directory entry's size
// and stamp for the status query.
struct fat_file : dos_file {
  fat_reader reader;
  int64_t size;
  dos_stamp stamp;
  std::string name;  // for the reason its chain's break is told by
  dos_read_failure failure;
};

fat_drive *fat_drive_of(dos_volume *volume) { return static_cast<fat_drive *>(volume); }
fat_directory *fat_directory_of(dos_directory *directory) {
  return static_cast<fat_directory *>(directory);
}
fat_file *fat_file_of(dos_file *file) { return static_cast<fat_file *>(file); }

// The message for an image no volume can be read from.
void fat_refusal(const char *reason, char *why, size_t why_size) {
  // Put together by hand: every file a search for media looks at gets one.
  static const char lead[] = "not a FAT volume";
  dos_copy_text(why, why_size, lead);
  if (strcmp(reason, lead) == 0 || why_size < sizeof lead + 3) return;
  why[sizeof lead - 1] = ' ';
  why[sizeof lead] = '(';
  dos_copy_text(why + sizeof lead + 1, why_size - sizeof lead - 2, reason);
  const size_t length = strlen(why);
  why[length] = ')';
  why[length + 1] = '\0';
}

dos_directory *fat_directory_at(dos_volume *volume, uint32_t cluster) {
  auto *directory = new fat_directory{};
  directory->volume = volume;
  directory->cluster = cluster;
  return directory;
}

int fat_open_root(dos_volume *volume, dos_directory **out) {
  *out = fat_directory_at(volume, 0);
  return 0;
}

int fat_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  if (entry.kind != dos_kind_directory || !entry.detailed) {
    errno = ENOTDIR;
    return -1;
  }
  *out = fat_directory_at(directory->volume, static_cast<uint32_t>(entry.key));
  return 0;
}

void fat_close_directory(dos_directory *directory) { delete fat_directory_of(directory); }

// The name an entry is shown and found by: its stored name and extension
// fields, their padding off, as the bytes they are in whatever code page
// the disk was written (0x80 to 0xFF, and lower-case letters some tools
// store, stay; a blank inside stays). A control byte, which no name may
// hold and a terminal would act on, shows as '?'; any other ASCII byte no
// DOS name may hold (a separator, '.', '*', ':', ...) and a leading blank
// as '_', so that the name reads back as one and names no other path.
std::string fat_shown(const unsigned char raw[11]) {
  auto field = [](const unsigned char *bytes, size_t size) {
    while (size > 0 && bytes[size - 1] == ' ') --size;
    std::string text;
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = bytes[i];
      const bool kept = dos_is_name_char(c) || (c >= 'a' && c <= 'z') || c >= 0x80 ||
                        (c == ' ' && i > 0);
      text += kept ? static_cast<char>(c) : c < 0x20 || c == 0x7F ? '?' : '_';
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

unsigned char fat_kind(const fat_entry &entry) {
  return (entry.attributes & dos_attr_label)       ? dos_kind_other
         : (entry.attributes & dos_attr_directory) ? dos_kind_directory
                                                   : dos_kind_file;
}

// The entries of a directory with the names they are shown and typed by:
// the long name, when stored, is the host name a user may type besides
// the short one; else the short name stands for both.
struct fat_named_entry {
  fat_entry entry;
  std::string shown;
  const std::string &host() const { return entry.long_name.empty() ? shown : entry.long_name; }
};

// *damaged, when asked: why the directory was read only in part, or null.
int fat_read_named(dos_directory *directory, std::vector<fat_named_entry> *named,
                   const char **damaged = nullptr) {
  std::vector<fat_entry> entries;
  if (fat_read_directory(&fat_drive_of(directory->volume)->volume,
                         fat_directory_of(directory)->cluster, &entries, damaged) != 0) {
    errno = EIO;  // a damaged volume
    return -1;
  }
  named->clear();
  named->reserve(entries.size());
  for (fat_entry &entry : entries) {
    std::string shown = fat_shown(entry.raw_name);
    named->push_back({std::move(entry), std::move(shown)});
  }
  return 0;
}

int fat_read_listing(dos_directory *directory, dos_entry_sink *sink) {
  std::vector<fat_named_entry> named;
  const char *damaged = nullptr;
  const unsigned reasons = dos_medium_reasons();
  if (fat_read_named(directory, &named, &damaged) != 0) return -1;
  // The layer keeps it with the listing, which the user is told of; a
  // source below that said why (a damaged compressed cluster, the host's
  // error) keeps its words.
  if (damaged != nullptr && dos_medium_reasons() == reasons) dos_fail_medium(damaged);
  size_t bytes = 0;
  for (const fat_named_entry &item : named) bytes += item.host().size() + 1;
  sink->reserve(sink, named.size(), bytes);
  for (const fat_named_entry &item : named) {
    const fat_entry &entry = item.entry;
    sink->add(sink, {item.host(), item.shown, fat_kind(entry), entry.attributes, true, entry.size,
                     dos_stamp_of_fields(entry.date, entry.time), entry.first_cluster});
  }
  return 0;
}

unsigned char fat_entry_kind(dos_directory *, const dos_entry &entry) { return entry.kind; }

// A directory by its first cluster, at the version of the whole image:
// what the image's source vouches for.
int fat_stamp_directory(dos_directory *directory, dos_directory_stamp *stamp) {
  dos_source *source = fat_drive_of(directory->volume)->volume.source;
  if (source->calls->stamp == nullptr || source->calls->stamp(source, stamp->version) != 0)
    return -1;
  stamp->identity[0] = fat_directory_of(directory)->cluster;
  stamp->identity[1] = 0;
  return 0;
}

// Opens a subdirectory by the name a walk took it by: for going back the
// way it came.
int fat_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  std::vector<fat_named_entry> named;
  if (fat_read_named(directory, &named) != 0) return -1;
  for (const fat_named_entry &item : named) {
    if (fat_kind(item.entry) != dos_kind_directory || item.host() != host_name) continue;
    *out = fat_directory_at(directory->volume, item.entry.first_cluster);
    return 0;
  }
  errno = ENOENT;
  return -1;
}

long fat_read(dos_file *file, unsigned char *buffer, size_t size) {
  fat_file *open = fat_file_of(file);
  const unsigned reasons = dos_medium_reasons();
  const long n = fat_reader_read(&open->reader, buffer, size);
  if (open->reader.failed && !open->failure.failed) {
    char why[sizeof dos_failure_record::text];
    const int broke = open->reader.broke;
    if (fat_break_of_chain(broke))
      snprintf(why, sizeof why, "cluster chain of %s %s", open->name.c_str(), fat_break_words(broke));
    else
      dos_copy_text(why, sizeof why, fat_break_words(broke));
    dos_read_failed(&open->failure, reasons, why);
  }
  if (n < 0) {
    dos_read_failed_again(open->failure);
    errno = EIO;  // a chain that is broken, or an image cut short
  }
  return n;
}

int fat_status(dos_file *file, dos_file_info *info) {
  info->size = fat_file_of(file)->size;
  info->modified = fat_file_of(file)->stamp;
  return 0;
}

int fat_close(dos_file *file) {
  delete fat_file_of(file);
  return 0;
}

// Reads never wait on a device worth hinting: no cached reads, no hints.
const dos_file_calls fat_file_calls = {
    .read = fat_read,
    .read_cached = nullptr,
    .cached = nullptr,
    .hint = nullptr,
    .status = fat_status,
    .close = fat_close,
    .identify_file = nullptr,
    .read_at = nullptr,
    .seek = nullptr,
    .stamp = nullptr,
};

int fat_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  if (entry.kind != dos_kind_file) return dos_open_not_file;
  if (!entry.detailed) {
    errno = ENOENT;
    return -1;
  }
  fat_entry stored{};
  stored.first_cluster = static_cast<uint32_t>(entry.key);
  stored.size = static_cast<uint32_t>(entry.size);
  auto *file = new fat_file{};
  file->calls = &fat_file_calls;
  file->size = entry.size;
  file->stamp = entry.stamp;
  // A control character, which a long name may hold, shows as '?'.
  file->name = entry.dos_name.empty() ? entry.host_name : entry.dos_name;
  for (char &c : file->name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  fat_reader_start(&fat_drive_of(directory->volume)->volume, &stored, &file->reader);
  *out = file;
  return 0;
}

// A directory by its first cluster. A directory entry that holds 0 names
// the root, which on FAT32 has a cluster of its own (root_cluster, 0 on
// FAT12 and FAT16): that one stands for it, so that either shows as the
// root.
uint32_t fat_identity_of(const fat_volume &volume, uint32_t cluster) {
  return cluster == 0 ? volume.root_cluster : cluster;
}

// A subdirectory is the directory's own when its ".." names the directory.
// One that names another, or has none, is reached through a damaged entry
// that leads back up or across the tree, as is the root: entering it could
// meet its subdirectories once for every such way to it. One that cannot
// be read is left to be found unreadable.
int fat_identify_directory(dos_directory *directory, const dos_entry *entry,
                           dos_identity *identity, dos_reach *reach) {
  if (entry != nullptr && (entry->kind != dos_kind_directory || !entry->detailed)) return -1;
  const fat_volume &volume = fat_drive_of(directory->volume)->volume;
  const uint32_t here = fat_identity_of(volume, fat_directory_of(directory)->cluster);
  *reach = dos_reach_own;
  if (entry == nullptr) {
    *identity = {0, here};
    return 0;
  }
  const uint32_t cluster = fat_identity_of(volume, static_cast<uint32_t>(entry->key));
  *identity = {0, cluster};
  uint32_t parent = 0;
  const int recorded = cluster == volume.root_cluster
                           ? 1
                           : fat_directory_parent(&volume, cluster, &parent);
  if (recorded > 0 || (recorded == 0 && fat_identity_of(volume, parent) != here))
    *reach = dos_reach_again;
  return 0;
}

// A sound BPB is a structure at the source's start (the image's, or one
// partition's); a refusal is the reader of last resort's, unless the boot
// sector names another file system.
int fat_probe_source(dos_source *source, dos_volume **volume, dos_bid *bid) {
  if (bid->to_beat >= dos_sure_structure) {
    return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
  }
  auto *drive = new fat_drive{};
  drive->medium = &fat_medium;
  char reason[128];
  const int opened = fat_volume_open(source, &drive->volume, reason, sizeof reason);
  if (opened != fat_open_ok) {
    delete drive;
    char why[160];
    if (opened == fat_open_other)
      dos_copy_text(why, sizeof why, reason);
    else
      fat_refusal(reason, why, sizeof why);
    dos_refuse(why);
    return dos_bid_say(bid, dos_probe_refused,
                       opened == fat_open_other ? dos_sure_signature : dos_sure_fallback);
  }
  *volume = drive;
  return dos_bid_say(bid, dos_probe_accepted, dos_sure_structure);
}

void fat_close_volume(dos_volume *volume) { delete fat_drive_of(volume); }

}  // namespace

// The working directory is on the host, never on an image: no current
// directory, and no way up but back along the walk.
const dos_medium fat_medium = {
    .open_path = nullptr,
    .probe_source = fat_probe_source,
    .reads_partitions = true,
    .close_volume = fat_close_volume,
    .open_root = fat_open_root,
    .open_current = nullptr,
    .locate_current = nullptr,
    .open_directory = fat_open_directory,
    .open_parent = nullptr,
    .open_named = fat_open_named,
    .close_directory = fat_close_directory,
    .read_directory = fat_read_listing,
    .entry_kind = fat_entry_kind,
    .stamp_directory = fat_stamp_directory,
    .open_file = fat_open_file,
    .identify_directory = fat_identify_directory,
};
