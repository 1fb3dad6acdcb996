// CD-ROM images as a medium, shown as DOS's CD-ROM extensions showed a
// disc: the primary volume descriptor's tree, names without their
// version, every file read-only, a file of several extents as one file,
// and the recording date and time as recorded. Joliet and Rock Ridge names
// are further names an entry may be typed by. The image is only ever read.

#include "dos/media/iso_medium.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_bytes.h"
#include "dos/dos_failure.h"
#include "dos/search/dos_listing.h"
#include "dos/names/dos_fold.h"
#include "dos/names/dos_names.h"
#include "dos/formats/cue_sheet.h"
#include "dos/formats/iso_volume.h"
#include "dos/sources/raw_sector_source.h"

namespace {

// Directories deeper than this are not opened: ISO 9660 allows 8 levels,
// Rock Ridge discs go deeper, and a damaged disc must not lead on forever.
// The root's subdirectories are at level 1.
constexpr size_t iso_depth_max = 128;
// Where the first volume descriptor is, in sectors.
constexpr uint64_t iso_descriptor_sector = 16;
// A file of one extent is opened from its key alone: this bit set, the
// block in the low 32 bits, the interleaving unit and gap above them.
constexpr uint64_t iso_key_single = uint64_t{1} << 63;

struct iso_drive : dos_volume {
  iso_volume volume;
  // The Joliet directory that stands for each primary directory met so
  // far, by its first block.
  std::map<uint32_t, iso_extent> joliet_of;
  // The directory that holds each directory asked about so far, by first
  // blocks (iso_holder).
  std::map<uint32_t, uint32_t> holder_of;
  // The sectors the volume reads when they are not the source it was
  // probed on: a view of a raw rip's user data, a CUE sheet's track.
  dos_source *sectors;
};

// A directory, and the first blocks of the directories above it (itself
// last), so that one holding an ancestor is not opened.
struct iso_directory : dos_directory {
  iso_extent extent;
  std::vector<uint32_t> path;
};

struct iso_file : dos_file {
  iso_reader reader;
  int64_t size;
  dos_stamp stamp;
  dos_read_failure failure;
};

iso_drive *iso_drive_of(dos_volume *volume) { return static_cast<iso_drive *>(volume); }
iso_directory *iso_directory_of(dos_directory *directory) {
  return static_cast<iso_directory *>(directory);
}
iso_file *iso_file_of(dos_file *file) { return static_cast<iso_file *>(file); }

// The entries' names as host names: one that holds a NUL, which no name
// may hold, by the layer's rule for such bytes (dos_host_name_of), so that
// it never ends short as another entry's name. Control characters stay;
// holding what no DOS name may, such a name gets a made short name.
void iso_host_names(std::vector<iso_entry> *entries) {
  for (iso_entry &entry : *entries)
    for (std::string *name : {&entry.identifier, &entry.rock_name})
      if (name->find('\0') != std::string::npos) *name = dos_host_name_of(*name);
}

bool iso_is_directory(const iso_entry &entry) { return (entry.flags & 0x02) != 0; }
bool iso_is_associated(const iso_entry &entry) { return (entry.flags & 0x04) != 0; }

int iso_open_root(dos_volume *volume, dos_directory **out) {
  const iso_extent &root = iso_drive_of(volume)->volume.root;
  *out = new iso_directory{{volume}, root, {root.block}};
  return 0;
}

// Whether the subdirectories of directory lie deeper than iso_depth_max:
// their level is how many directories its path holds.
bool iso_below_too_deep(const iso_directory *directory) {
  return directory->path.size() > iso_depth_max;
}

// The subdirectory at extent below directory, unless it is one of the
// directories above it or lies too deep.
int iso_open_below(dos_directory *directory, const iso_extent &extent, dos_directory **out) {
  const std::vector<uint32_t> &path = iso_directory_of(directory)->path;
  if (iso_below_too_deep(iso_directory_of(directory)) ||
      std::find(path.begin(), path.end(), extent.block) != path.end()) {
    errno = ELOOP;  // a damaged disc, or one whose tree goes on past any real one
    return -1;
  }
  auto *below = new iso_directory{{directory->volume}, extent, path};
  below->path.push_back(extent.block);
  *out = below;
  return 0;
}

int iso_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  if (entry.kind != dos_kind_directory || !entry.detailed) {
    errno = ENOTDIR;
    return -1;
  }
  const iso_extent extent{static_cast<uint32_t>(entry.key), static_cast<uint32_t>(entry.size), 0,
                          0};
  return iso_open_below(directory, extent, out);
}

void iso_close_directory(dos_directory *directory) { delete iso_directory_of(directory); }

// The block of the first file a directory holds: what a primary directory
// and its Joliet counterpart share. 0 when it holds no file.
uint32_t iso_first_file_block(const iso_volume *volume, const iso_extent &extent, bool joliet) {
  std::vector<iso_entry> entries;
  iso_extent first = extent;
  first.length = std::min<uint32_t>(extent.length, 2048);  // its first sector tells
  if (iso_read_directory(volume, first, joliet, &entries) != 0) return 0;
  for (const iso_entry &entry : entries)
    if (!iso_is_directory(entry) && entry.size > 0) return entry.extents[0].block;
  return 0;
}

// Joliet entries that one key stands for, in the directory's order, and
// the first of them that may not yet be taken.
struct iso_joliet_group {
  std::vector<size_t> members;
  size_t next = 0;
};

// The first member of group not taken, which it then passes: SIZE_MAX when
// every one is. Each member is passed over once, however often it is asked.
size_t iso_take_first(iso_joliet_group *group, const std::vector<bool> &used) {
  while (group->next < group->members.size() && used[group->members[group->next]]) ++group->next;
  return group->next < group->members.size() ? group->members[group->next++] : SIZE_MAX;
}

// The group key stands for in groups, or null.
template <typename key_type>
iso_joliet_group *iso_group_of(std::map<key_type, iso_joliet_group> &groups, const key_type &key) {
  auto found = groups.find(key);
  return found == groups.end() ? nullptr : &found->second;
}

// The Joliet name of each primary entry, where the Joliet tree has one:
// a file by the block its data starts at (the two trees share the data),
// a directory by its name in upper case or else by the first file in it.
// Directories matched are kept for when they are opened. Each entry of
// either tree is looked up by its key once, and each directory's first
// sector read once at most.
std::vector<std::string> iso_joliet_names(iso_drive *drive, const iso_extent &extent,
                                          const std::vector<iso_entry> &entries) {
  std::vector<std::string> names(entries.size());
  const iso_volume &volume = drive->volume;
  iso_extent joliet_extent;
  if (!volume.joliet) return names;
  if (extent.block == volume.root.block) {
    joliet_extent = volume.joliet_root;
  } else {
    auto found = drive->joliet_of.find(extent.block);
    if (found == drive->joliet_of.end()) return names;
    joliet_extent = found->second;
  }
  std::vector<iso_entry> joliet;
  if (iso_read_directory(&volume, joliet_extent, true, &joliet) != 0) return names;
  iso_host_names(&joliet);
  std::vector<bool> used(joliet.size(), false);
  auto take = [&](size_t i, size_t j) {
    if (j == SIZE_MAX) return false;
    names[i] = joliet[j].identifier;
    used[j] = true;
    if (iso_is_directory(entries[i]))
      drive->joliet_of[entries[i].extents[0].block] = joliet[j].extents[0];
    return true;
  };
  // Files by the block their data starts at, and by that and their name;
  // directories by their name.
  std::map<uint32_t, iso_joliet_group> files;
  std::map<std::pair<uint32_t, std::string>, iso_joliet_group> named_files;
  std::map<std::string, iso_joliet_group> directories;
  for (size_t j = 0; j < joliet.size(); ++j) {
    const std::string upper = dos_upper(joliet[j].identifier);
    if (iso_is_directory(joliet[j])) {
      directories[upper].members.push_back(j);
    } else {
      const uint32_t block = joliet[j].extents[0].block;
      files[block].members.push_back(j);
      named_files[{block, upper}].members.push_back(j);
    }
  }
  std::vector<size_t> left;  // primary directories no name matched
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t block = entries[i].extents[0].block;
    if (iso_is_directory(entries[i])) {
      iso_joliet_group *group = iso_group_of(directories, entries[i].identifier);
      if (group == nullptr || !take(i, iso_take_first(group, used))) left.push_back(i);
      continue;
    }
    // Empty files may all start at one block: the one of the same name,
    // else the first not taken.
    iso_joliet_group *group = iso_group_of(named_files, {block, entries[i].identifier});
    if (group == nullptr || !take(i, iso_take_first(group, used))) {
      group = iso_group_of(files, block);
      if (group != nullptr) take(i, iso_take_first(group, used));
    }
  }
  if (left.empty()) return names;
  // Directories left, by the block of their first file.
  std::map<uint32_t, iso_joliet_group> by_first_file;
  for (size_t j = 0; j < joliet.size(); ++j) {
    if (used[j] || !iso_is_directory(joliet[j])) continue;
    const uint32_t key = iso_first_file_block(&volume, joliet[j].extents[0], true);
    if (key != 0) by_first_file[key].members.push_back(j);
  }
  for (size_t i : left) {
    const uint32_t key = iso_first_file_block(&volume, entries[i].extents[0], false);
    iso_joliet_group *group = key == 0 ? nullptr : iso_group_of(by_first_file, key);
    if (group != nullptr) take(i, iso_take_first(group, used));
  }
  return names;
}

// The recording date and time as recorded, without its offset from GMT;
// fields that make no date are left for the listing to show as such.
dos_stamp iso_stamp(const unsigned char recorded[7]) {
  dos_stamp stamp{dos_stamp_wall, 0, {}};
  stamp.wall.year = static_cast<int16_t>(1900 + recorded[0]);
  stamp.wall.month = recorded[1];
  stamp.wall.day = recorded[2];
  stamp.wall.hour = recorded[3];
  stamp.wall.minute = recorded[4];
  stamp.wall.second = recorded[5];
  return stamp;
}

// The key an entry is opened by: for a directory its first block; for a
// file of one extent that extent; for one of several, where its first
// record is.
uint64_t iso_key(const iso_entry &entry) {
  const iso_extent &first = entry.extents[0];
  if (iso_is_directory(entry)) return first.block;
  if (entry.extents.size() > 1) return entry.record_at;
  return iso_key_single | uint64_t{first.unit} << 40 | uint64_t{first.gap} << 32 | first.block;
}

// An entry's further names: the Rock Ridge and Joliet ones unlike its
// identifier, as look-ups tell names apart (folded), each with a NUL
// after it.
std::string iso_other_names(const iso_entry &entry, const std::string &joliet) {
  std::string others;
  for (const std::string *name : {&entry.rock_name, &joliet}) {
    if (name->empty() || dos_equal_folded(*name, entry.identifier)) continue;
    if (name == &joliet && dos_equal_folded(joliet, entry.rock_name)) continue;
    others.append(*name);
    others.push_back('\0');
  }
  return others;
}

// The entries listed: no associated file, and no Rock Ridge relocation's
// stand-in or hiding needed beyond what the record says.
// *damaged, when asked: why the directory was read only in part, or null.
int iso_listed(dos_directory *directory, std::vector<iso_entry> *entries,
               const char **damaged = nullptr) {
  const iso_volume *volume = &iso_drive_of(directory->volume)->volume;
  if (iso_read_directory(volume, iso_directory_of(directory)->extent, false, entries, damaged) != 0) {
    errno = EIO;  // a damaged disc, or an image cut short
    return -1;
  }
  entries->erase(std::remove_if(entries->begin(), entries->end(), iso_is_associated),
                 entries->end());
  iso_host_names(entries);
  return 0;
}

int iso_read_listing(dos_directory *directory, dos_entry_sink *sink) {
  std::vector<iso_entry> entries;
  const char *damaged = nullptr;
  const unsigned reasons = dos_medium_reasons();
  if (iso_listed(directory, &entries, &damaged) != 0) return -1;
  // The layer keeps it with the listing, which the user is told of; a
  // sector that cannot be read has said why (its EDC, say).
  if (damaged != nullptr && dos_medium_reasons() == reasons) dos_fail_medium(damaged);
  iso_drive *drive = iso_drive_of(directory->volume);
  const std::vector<std::string> joliet =
      iso_joliet_names(drive, iso_directory_of(directory)->extent, entries);
  // DOS names by the layer's rule for host names, made here so that the
  // entries keep the directory's own order.
  dos_listing named;
  dos_listing_reserve(&named, entries.size(), 0);
  for (const iso_entry &entry : entries) {
    dos_entry given{};
    given.host_name = entry.identifier;
    dos_listing_add(&named, given);
  }
  dos_assign_names(&named);
  std::vector<std::string> others(entries.size());
  size_t bytes = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    others[i] = iso_other_names(entries[i], joliet[i]);
    bytes += entries[i].identifier.size() + 1 + others[i].size() + 1;
  }
  sink->reserve(sink, entries.size(), bytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    const iso_entry &entry = entries[i];
    const bool is_directory = iso_is_directory(entry);
    unsigned char attributes = dos_attr_readonly;
    if (entry.flags & 0x01) attributes |= dos_attr_hidden;  // the existence bit
    if (is_directory) attributes |= dos_attr_directory;
    dos_entry given{entry.identifier,
                    dos_listing_dos(named.entries[i]),
                    is_directory ? dos_kind_directory : dos_kind_file,
                    attributes,
                    true,
                    static_cast<int64_t>(entry.size),
                    iso_stamp(entry.recorded),
                    iso_key(entry),
                    others[i]};
    sink->add(sink, given);
  }
  return 0;
}

unsigned char iso_entry_kind(dos_directory *, const dos_entry &entry) { return entry.kind; }

// Opens a subdirectory by the name a walk took it by.
int iso_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  std::vector<iso_entry> entries;
  if (iso_listed(directory, &entries) != 0) return -1;
  for (const iso_entry &entry : entries)
    if (iso_is_directory(entry) && entry.identifier == host_name)
      return iso_open_below(directory, entry.extents[0], out);
  errno = ENOENT;
  return -1;
}

long iso_read(dos_file *file, unsigned char *buffer, size_t size) {
  iso_file *open = iso_file_of(file);
  const unsigned reasons = dos_medium_reasons();
  const long n = iso_reader_read(&open->reader, buffer, size);
  if (n < 0) {
    // A sector that cannot be read has said why (its EDC, the host's error).
    dos_read_failed(&open->failure, reasons,
                    open->reader.past_end ? "extent past the end of the disc" : "disc could not be read");
    dos_read_failed_again(open->failure);
    errno = EIO;
  }
  return n;
}

int iso_status(dos_file *file, dos_file_info *info) {
  info->size = iso_file_of(file)->size;
  info->modified = iso_file_of(file)->stamp;
  return 0;
}

int iso_close(dos_file *file) {
  delete iso_file_of(file);
  return 0;
}

// Reads never wait on a device worth hinting: no cached reads, no hints.
const dos_file_calls iso_file_calls = {
    .read = iso_read,
    .read_cached = nullptr,
    .cached = nullptr,
    .hint = nullptr,
    .status = iso_status,
    .close = iso_close,
    .identify_file = nullptr,
    .read_at = nullptr,
    .seek = nullptr,
    .stamp = nullptr,
};

int iso_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  if (entry.kind != dos_kind_file) return dos_open_not_file;
  if (!entry.detailed) {
    errno = ENOENT;
    return -1;
  }
  const iso_volume *volume = &iso_drive_of(directory->volume)->volume;
  iso_entry stored{};
  if (entry.key & iso_key_single) {
    stored.extents.push_back({static_cast<uint32_t>(entry.key),
                              static_cast<uint32_t>(entry.size),
                              static_cast<unsigned char>(entry.key >> 40),
                              static_cast<unsigned char>(entry.key >> 32)});
  } else if (iso_read_entry(volume, iso_directory_of(directory)->extent,
                            static_cast<uint32_t>(entry.key), &stored) != 0) {
    errno = EIO;
    return -1;
  }
  auto *file = new iso_file{{&iso_file_calls}, {}, entry.size, entry.stamp, {}};
  iso_reader_start(volume, stored, &file->reader);
  *out = file;
  return 0;
}

// A directory by its extent, at the version of the sectors it is read
// from: what they vouch for.
int iso_stamp_directory(dos_directory *directory, dos_directory_stamp *stamp) {
  const iso_volume &volume = iso_drive_of(directory->volume)->volume;
  if (dos_source_stamp(volume.source, stamp->version) != 0) return -1;
  const iso_extent &extent = iso_directory_of(directory)->extent;
  stamp->identity[0] = extent.block;
  stamp->identity[1] = uint64_t{extent.length} << 16 | uint64_t{extent.unit} << 8 | extent.gap;
  return 0;
}

void iso_close_volume(dos_volume *volume) {
  dos_source *sectors = iso_drive_of(volume)->sectors;
  delete iso_drive_of(volume);
  if (sectors != nullptr) sectors->calls->close(sectors);
}

// Whether the user data of sector 16 in this layout begins a volume
// descriptor.
bool iso_layout_holds(dos_source *image, uint64_t start, unsigned sector_size) {
  unsigned char sector[raw_sector_full];
  if (dos_read_exact(image, start + iso_descriptor_sector * sector_size, sector, sector_size) != 0)
    return false;
  const int data = raw_sector_data_at(sector, sector_size);
  return data >= 0 && memcmp(sector + data + 1, "CD001", 5) == 0;
}

// What an image that is no ISO 9660 volume holds, when it is a disc of
// some other kind: then it is refused saying so rather than passed over.
const char *iso_other_disc(dos_source *image) {
  unsigned char sector[raw_sector_user];
  if (dos_read_exact(image, iso_descriptor_sector * raw_sector_user, sector, sizeof sector) != 0)
    return nullptr;
  if (memcmp(sector + 9, "CDROM", 5) == 0) return "a High Sierra volume";
  if (memcmp(sector + 1, "BEA01", 5) == 0) return "a UDF volume without one";
  static const unsigned char sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (dos_read_exact(image, 0, sector, sizeof sync) == 0 && memcmp(sector, sync, sizeof sync) == 0)
    return "raw CD sectors without one";
  return nullptr;
}

int iso_refuse(const char *reason, int sureness, dos_bid *bid) {
  char why[160];
  snprintf(why, sizeof why, "not an ISO 9660 volume (%s)", reason);
  dos_refuse(why);
  return dos_bid_say(bid, dos_probe_refused, sureness);
}

// The data track a CUE sheet in source names, opened from the file of
// that name beside the sheet: dos_probe_declined when source holds no CUE
// sheet; refused with the reason told.
int iso_cue_sectors(dos_source *sheet, dos_source **sectors) {
  // Its start tells most files apart first, without reading them whole.
  char start[512];
  const size_t start_size = static_cast<size_t>(std::min<uint64_t>(sheet->size, sizeof start));
  if (dos_read_exact(sheet, 0, start, start_size) != 0 ||
      cue_sheet_cannot_be(start, start_size))
    return dos_probe_declined;
  // A sheet too long to be read is told by its first part.
  const bool too_long = sheet->size > cue_sheet_max;
  std::string text(static_cast<size_t>(std::min<uint64_t>(sheet->size, cue_sheet_max)), '\0');
  if (dos_read_exact(sheet, 0, text.data(), text.size()) != 0 ||
      !cue_sheet_looks_like(text.data(), text.size()) ||
      !cue_sheet_names_a_track(text.data(), text.size()))
    return dos_probe_declined;
  cue_data_track track;
  char reason[96];
  if (too_long) {
    if (cue_sheet_too_long(text.data(), text.size(), reason, sizeof reason) == 0)
      return dos_probe_declined;
    dos_refuse(reason);
    return dos_probe_refused;
  }
  if (cue_sheet_parse(text.data(), text.size(), &track, reason, sizeof reason) != 0) {
    dos_refuse(reason);
    return dos_probe_refused;
  }
  dos_source *image = nullptr;
  const int opened = sheet->calls->open_sibling == nullptr
                         ? -1
                         : sheet->calls->open_sibling(sheet, track.file.c_str(), &image);
  if (opened != 0) {
    char why[160];
    snprintf(why, sizeof why, "CUE sheet's file \"%.40s\" %s", track.file.c_str(),
             opened == dos_sibling_outside ? "is a link out of the sheet's directory"
                                           : "cannot be read");
    dos_refuse(why);
    return dos_probe_refused;
  }
  if (!iso_layout_holds(image, track.start, track.sector_size)) {
    image->calls->close(image);
    dos_refuse("not an ISO 9660 volume (no volume in the CUE sheet's data track)");
    return dos_probe_refused;
  }
  *sectors = raw_sector_source_make(image, track.start, track.sector_size);
  return dos_probe_accepted;
}

// The volume on sectors, which it closes with itself unless they are the
// source it was probed on.
int iso_open_on(const dos_source *source, dos_source *sectors, dos_volume **volume,
                dos_bid *bid) {
  auto *drive = new iso_drive{};
  drive->medium = &iso_medium;
  drive->sectors = sectors != source ? sectors : nullptr;
  char reason[96];
  const unsigned reasons = dos_medium_reasons();
  const int opened = iso_volume_open(sectors, &drive->volume, reason, sizeof reason);
  if (opened == iso_root_unreadable) {
    iso_close_volume(drive);
    // The words the source gave for the read that failed, if any.
    char said[128] = "";
    int kind = 0;
    if (dos_medium_reasons() != reasons) dos_last_failure(&kind, said, sizeof said);
    char why[192];
    snprintf(why, sizeof why, "ISO 9660 %s%s%s", reason, said[0] != '\0' ? ": " : "", said);
    dos_refuse(why);
    return dos_bid_say(bid, dos_probe_refused, dos_sure_signature);
  }
  if (opened != 0) {
    iso_close_volume(drive);
    return iso_refuse(reason, dos_sure_signature, bid);
  }
  *volume = drive;
  return dos_bid_say(bid, dos_probe_accepted, dos_sure_signature);
}

// A disc image in any of the sector layouts, a CUE sheet naming a rip
// beside it, or, refused saying what it is, a disc of another kind.
int iso_probe_source(dos_source *source, dos_volume **volume, dos_bid *bid) {
  // A disc is known by its signature, the surest bid there is.
  if (bid->to_beat >= dos_sure_signature)
    return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
  if (iso_layout_holds(source, 0, raw_sector_user))
    return iso_open_on(source, source, volume, bid);
  for (unsigned size : {raw_sector_full, raw_sector_mode2})
    if (iso_layout_holds(source, 0, size))
      return iso_open_on(source, raw_sector_source_make(source, 0, size, false), volume, bid);
  dos_source *sectors = nullptr;
  const int cue = iso_cue_sectors(source, &sectors);
  if (cue == dos_probe_accepted) return iso_open_on(source, sectors, volume, bid);
  if (cue == dos_probe_refused) {
    return dos_bid_say(bid, dos_probe_refused, dos_sure_structure);
  }
  const char *other = iso_other_disc(source);
  if (other != nullptr) return iso_refuse(other, dos_sure_signature, bid);
  return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
}

// The directory that holds the directory at extent, met in here, by first
// blocks: the one its ".." names when that is another directory (whose
// own "." says so); else the first it was met in, so that one whose ".."
// is missing, damaged or names itself (genisoimage's empty stand-in for a
// directory too deep) is still held by one directory alone.
uint32_t iso_holder(iso_drive *drive, const iso_extent &extent, uint32_t here) {
  const auto [held, first] = drive->holder_of.try_emplace(extent.block, here);
  if (!first) return held->second;
  iso_extent parent{}, self{};
  if (iso_directory_link(&drive->volume, extent, 1, &parent) == 0 &&
      parent.block != extent.block && parent.block != here &&
      iso_directory_link(&drive->volume, parent, 0, &self) == 0 && self.block == parent.block)
    held->second = parent.block;
  return held->second;
}

// A directory by its first block. A subdirectory is the directory's own
// when the directory holds it (iso_holder); any other way to it, and to
// the root, is a damaged record that leads back up or across the tree.
// One of its own that lies too deep is not read, and the walk says why.
int iso_identify_directory(dos_directory *directory, const dos_entry *entry,
                           dos_identity *identity, dos_reach *reach) {
  const uint32_t here = iso_directory_of(directory)->extent.block;
  *reach = dos_reach_own;
  if (entry == nullptr) {
    *identity = {0, here};
    return 0;
  }
  if (entry->kind != dos_kind_directory || !entry->detailed) return -1;
  iso_drive *drive = iso_drive_of(directory->volume);
  const iso_extent extent{static_cast<uint32_t>(entry->key), static_cast<uint32_t>(entry->size), 0,
                          0};
  *identity = {0, extent.block};
  if (extent.block == drive->volume.root.block || iso_holder(drive, extent, here) != here) {
    *reach = dos_reach_again;
  } else if (iso_below_too_deep(iso_directory_of(directory))) {
    char why[64];
    snprintf(why, sizeof why, "more than %zu directories deep", iso_depth_max);
    dos_fail_medium(why);
    *reach = dos_reach_unread;
  }
  return 0;
}

}  // namespace

// The working directory is on the host, never on a disc: no current
// directory, and no way up but back along the walk.
const dos_medium iso_medium = {
    .open_path = nullptr,
    .probe_source = iso_probe_source,
    .reads_partitions = false,
    .close_volume = iso_close_volume,
    .open_root = iso_open_root,
    .open_current = nullptr,
    .locate_current = nullptr,
    .open_directory = iso_open_directory,
    .open_parent = nullptr,
    .open_named = iso_open_named,
    .close_directory = iso_close_directory,
    .read_directory = iso_read_listing,
    .entry_kind = iso_entry_kind,
    .stamp_directory = iso_stamp_directory,
    .open_file = iso_open_file,
    .identify_directory = iso_identify_directory,
};
