// A ZIP archive as a medium: its central directory is the tree, paths
// split at '/' (and '\', which archives made on DOS may hold), with the
// directories paths imply made even without entries of their own. Names
// are the stored bytes (a NUL as U+FFFD), for the layer to give short
// names, and every entry that holds bytes is a file; attributes come
// from the external attributes of entries made on DOS-family hosts; the
// stamp is the stored DOS date and time. A file's bytes are its entry
// unpacked, and its stored CRC-32 is compared at the end: a mismatch is a
// failed read. The files of an entry read at many places (an image in an
// archive) go back to the places their decoders keep (zip_decoder_seek),
// and share them, and what they have read in order from the start, past
// which none goes: when that reaches the end its value is compared
// still.

#include "dos/media/zip_medium.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ascii.h"
#include "crc32/crc32.h"
#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/formats/zip_archive.h"
#include "dos/codecs/zip_decode.h"
#include "dos/names/dos_names.h"

namespace {

// One name in the tree: an entry, or a directory a path implies.
struct zip_node {
  std::string name;
  unsigned char kind;
  // An 8.3 name in the DOS code page as first stored (zip_code_page_name):
  // its name is then the stored bytes, never one a NUL was replaced in.
  bool code_page;
  int64_t entry;  // index in the archive's entries; -1 for an implied directory
  std::vector<uint32_t> children;
};

// What an entry's data has been read in order from its start, and that
// part's CRC-32.
struct zip_progress {
  uint64_t checked;
  uint32_t crc;
};

// What the files of an entry that go back share while any is open.
struct zip_shared {
  std::shared_ptr<zip_places> places;  // zip_decode.h
  zip_progress progress;
};

struct zip_drive : dos_volume {
  zip_archive archive;
  std::vector<zip_node> nodes;  // 0 is the root
  std::unordered_map<size_t, std::weak_ptr<zip_shared>> shared;  // by entry index
};

struct zip_directory : dos_directory {
  uint32_t node;
};

struct zip_file : dos_file {
  zip_drive *drive;
  const zip_entry *entry;
  dos_source *source;
  uint64_t data;    // where its data begins
  int data_found;  // zip_data_result: its local header is there, and the data in the source
  bool started;
  bool failed;
  uint64_t delivered;  // the offset of the next byte read
  zip_progress own;    // until the file first goes back
  std::shared_ptr<zip_shared> shared;
  zip_decoder *decoder;
  dos_read_failure failure;
};

zip_drive *zip_drive_of(dos_volume *volume) { return static_cast<zip_drive *>(volume); }
zip_directory *zip_directory_of(dos_directory *directory) {
  return static_cast<zip_directory *>(directory);
}
zip_file *zip_file_of(dos_file *file) { return static_cast<zip_file *>(file); }

// Host systems in the made-by field whose external attributes hold DOS
// attribute bits in their low byte: MS-DOS and OS/2 FAT (0), OS/2 HPFS
// (6), Windows NTFS (10), MVS (11) and VFAT (14).
bool zip_dos_family(uint16_t made_by) {
  const unsigned host = made_by >> 8;
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// A directory by its name's last '/' or '\', or by the attribute of an
// entry made on DOS; but an entry that holds bytes is a file whatever it
// says, so that its bytes are checked.
bool zip_is_directory(const zip_entry &entry) {
  if (entry.size != 0) return false;
  return (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\')) ||
         (zip_dos_family(entry.made_by) && (entry.external & dos_attr_directory) != 0);
}

bool zip_is_separator(char c) { return c == '/' || c == '\\'; }

// "." and ".." name no directory of their own; empty parts none at all:
// paths stay inside the archive.
bool zip_is_name(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// The host name of a file whose stored name ends in no name of its own
// ("", ".", "..", "A/", "////"): U+FFFD and then the whole stored name,
// each separator as U+FFFD as a NUL is (dos_host_name_of). It holds what
// no DOS name may, so it is listed under a made short name, and names
// alike but for that part differ.
std::string zip_unnamed_host_name(const std::string &stored) {
  std::string text(1, '\0');
  for (const char c : stored) text += zip_is_separator(c) ? '\0' : c;
  return dos_host_name_of(text);
}

// Whether an entry names its files in the DOS code page, as a FAT
// volume's short names are: made on DOS (host 0), without the UTF-8 flag
// (general purpose bit 11).
bool zip_in_code_page(const zip_entry &entry) {
  return (entry.made_by >> 8) == 0 && (entry.flags & 0x0800) == 0;
}

// The DOS name of a name in the DOS code page: when it is an 8.3 name of
// DOS name characters and bytes 0x80 to 0xFF, one of those at least, the
// name as stored, a to z upper-cased, shown as its bytes as a floppy's
// names are. Empty otherwise: one of ASCII alone the layer names as it
// names every host name, and one that is no 8.3 name gets a made name.
std::string zip_code_page_name(std::string_view name) {
  bool high = false, dotted = false;
  size_t base = 0, extension = 0;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '.' && !dotted) {
      dotted = true;
      continue;
    }
    if (b < 0x80 && !dos_is_name_char(static_cast<unsigned char>(ascii_upper(c)))) return {};
    high = high || b >= 0x80;
    ++(dotted ? extension : base);
  }
  if (!high || base == 0 || base > 8 || (dotted && (extension == 0 || extension > 3))) return {};
  return dos_upper(name);
}

// Builds the tree from the entries' paths. Every file is listed: under the
// last part of its path, or, when it has none of its own, under a name
// made of the whole path (zip_unnamed_host_name) in the directory the
// path leads to.
void zip_build_tree(zip_drive *drive) {
  std::vector<zip_node> &nodes = drive->nodes;
  nodes.push_back({"", dos_kind_directory, false, -1, {}});
  std::map<std::pair<uint32_t, std::string>, uint32_t> directories;
  // A directory is in the code page of the first entry whose path passes
  // through it.
  auto directory_in = [&](uint32_t parent, const std::string &name, bool code_page) {
    auto found = directories.find({parent, name});
    if (found != directories.end()) return found->second;
    const auto made = static_cast<uint32_t>(nodes.size());
    nodes.push_back({name, dos_kind_directory, code_page, -1, {}});
    nodes[parent].children.push_back(made);
    directories.emplace(std::make_pair(parent, name), made);
    return made;
  };
  const std::vector<zip_entry> &entries = drive->archive.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string &stored = entries[i].name;
    const bool in_code_page = zip_in_code_page(entries[i]);
    std::vector<std::string> parts;
    std::vector<bool> code_page;
    size_t begin = 0;
    for (size_t at = 0; at <= stored.size(); ++at) {
      if (at < stored.size() && !zip_is_separator(stored[at])) continue;
      const std::string_view part = std::string_view(stored).substr(begin, at - begin);
      if (zip_is_name(part)) {
        parts.push_back(dos_host_name_of(part));
        code_page.push_back(in_code_page && !zip_code_page_name(part).empty());
      }
      begin = at + 1;
    }
    // The part after the last separator (npos + 1 is 0).
    const bool named = zip_is_name(std::string_view(stored).substr(stored.find_last_of("/\\") + 1));
    const size_t directories_on_way = named ? parts.size() - 1 : parts.size();
    uint32_t parent = 0;
    for (size_t p = 0; p < directories_on_way; ++p)
      parent = directory_in(parent, parts[p], code_page[p]);
    if (zip_is_directory(entries[i])) {
      if (named) directory_in(parent, parts.back(), code_page.back());
      continue;
    }
    const auto made = static_cast<uint32_t>(nodes.size());
    nodes.push_back({named ? parts.back() : zip_unnamed_host_name(stored), dos_kind_file,
                     named && code_page.back(), static_cast<int64_t>(i), {}});
    nodes[parent].children.push_back(made);
  }
}

dos_directory *zip_directory_at(dos_volume *volume, uint32_t node) {
  return new zip_directory{{volume}, node};
}

int zip_open_root(dos_volume *volume, dos_directory **out) {
  *out = zip_directory_at(volume, 0);
  return 0;
}

int zip_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  if (entry.kind != dos_kind_directory || !entry.detailed) return -1;
  *out = zip_directory_at(directory->volume, static_cast<uint32_t>(entry.key));
  return 0;
}

int zip_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  const zip_drive *drive = zip_drive_of(directory->volume);
  for (const uint32_t child : drive->nodes[zip_directory_of(directory)->node].children) {
    if (drive->nodes[child].kind != dos_kind_directory || drive->nodes[child].name != host_name)
      continue;
    *out = zip_directory_at(directory->volume, child);
    return 0;
  }
  return -1;
}

void zip_close_directory(dos_directory *directory) { delete zip_directory_of(directory); }

// The DOS names of a directory's children in the DOS code page, in the
// children's order (empty for the others): each name to one child alone,
// the first by host name and then by place in the archive, as the layer
// gives a short name to the first of the names alike; the others get made
// names.
std::vector<std::string> zip_code_page_names(const zip_drive &drive, const zip_node &directory) {
  std::vector<std::string> names(directory.children.size());
  std::map<std::string, size_t> holder;  // a DOS name's child, by its place
  for (size_t i = 0; i < names.size(); ++i) {
    const zip_node &node = drive.nodes[directory.children[i]];
    if (!node.code_page || (names[i] = zip_code_page_name(node.name)).empty()) continue;
    auto [found, added] = holder.emplace(names[i], i);
    if (added) continue;
    if (node.name < drive.nodes[directory.children[found->second]].name) {
      names[found->second].clear();
      found->second = i;
    } else {
      names[i].clear();
    }
  }
  return names;
}

int zip_read_directory(dos_directory *directory, dos_entry_sink *sink) {
  const zip_drive *drive = zip_drive_of(directory->volume);
  const zip_node &node = drive->nodes[zip_directory_of(directory)->node];
  size_t bytes = 0;
  for (const uint32_t child : node.children) bytes += drive->nodes[child].name.size() + 1;
  const std::vector<std::string> dos_names = zip_code_page_names(*drive, node);
  sink->reserve(sink, node.children.size(), bytes);
  for (size_t i = 0; i < node.children.size(); ++i) {
    const uint32_t child = node.children[i];
    const zip_node &item = drive->nodes[child];
    dos_entry entry{item.name, dos_names[i], item.kind, 0, true, 0, {}, child};
    if (item.kind == dos_kind_directory) {
      entry.attributes = dos_attr_directory;
    } else {
      const zip_entry &stored = drive->archive.entries[static_cast<size_t>(item.entry)];
      if (zip_dos_family(stored.made_by))
        entry.attributes = static_cast<unsigned char>(
            stored.external & (dos_attr_readonly | dos_attr_hidden | dos_attr_system));
      entry.size = static_cast<int64_t>(stored.size);
      entry.stamp = dos_stamp_of_fields(stored.date, stored.time);
    }
    sink->add(sink, entry);
  }
  return 0;
}

unsigned char zip_entry_kind(dos_directory *, const dos_entry &entry) { return entry.kind; }

// Starts the entry's decoder at its data: false when its local header is
// not where the directory says or no decoder starts.
bool zip_start(zip_file *file) {
  file->started = true;
  if (file->data_found != zip_data_found) return false;
  return zip_decoder_start(&file->decoder, file->source, file->data, file->entry->compressed,
                           file->entry->method, file->entry->flags) == 0;
}

// A read that cannot go on, for the reason why gives (or one a reader of
// the archive's bytes gave since reasons, its count before the read), or
// the one the first failure gave. errno says so, as the other media's
// do, and not whatever a call before it left there.
long zip_failed(zip_file *file, unsigned reasons, const char *why = nullptr) {
  file->failed = true;
  char words[sizeof dos_failure_record::text];
  if (why == nullptr) {
    zip_decoder_problem(file->decoder, file->entry->method, words, sizeof words);
    why = words;
  }
  dos_read_failed(&file->failure, reasons, why);
  dos_read_failed_again(file->failure);
  errno = EIO;  // damaged data, a wrong check value, or an archive cut short
  return -1;
}

// What the file has read in order from the start: its own until it goes
// back, then what all files of its entry that go back share.
zip_progress *zip_progress_of(zip_file *file) {
  zip_shared *shared = file->shared.get();
  return shared != nullptr ? &shared->progress : &file->own;
}

// Reads up to the entry's stated size and no further, however much more
// its data would give; at the end the value of what was given must be the
// stored one.
long zip_read(dos_file *dos, unsigned char *buffer, size_t size) {
  zip_file *file = zip_file_of(dos);
  const unsigned reasons = dos_medium_reasons();
  if (file->failed) return zip_failed(file, reasons);
  if (!file->started && !zip_start(file))
    return zip_failed(file, reasons,
                      file->data_found == zip_data_found     ? nullptr
                      : file->data_found == zip_data_past_end ? "archive ends inside the file"
                                                              : "no local header where the central directory says");
  // A Deflate, Deflate64 or bzip2 stream holds at least its last block or
  // its end mark, even for an empty file: no data at all is damaged data.
  const int method = file->entry->method;
  if (file->entry->compressed == 0 && (method == 8 || method == 9 || method == 12)) {
    char why[48];
    zip_decoder_problem(nullptr, method, why, sizeof why);
    return zip_failed(file, reasons, why);
  }
  const uint64_t left = file->entry->size - file->delivered;
  if (left == 0) {
    const zip_progress &progress = *zip_progress_of(file);
    const uint32_t crc = progress.crc ^ crc32_initial;
    if (progress.checked == file->entry->size && crc != file->entry->crc) {
      char why[64];
      snprintf(why, sizeof why, "stored CRC-32 is %08X, the data gives %08X",
               static_cast<unsigned>(file->entry->crc), static_cast<unsigned>(crc));
      return zip_failed(file, reasons, why);
    }
    return 0;
  }
  if (size == 0) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, size));
  const long got = zip_decoder_read(file->decoder, buffer, want);
  if (got <= 0) return zip_failed(file, reasons);
  // What is read again after going back was checked the first time.
  zip_progress &progress = *zip_progress_of(file);
  const uint64_t end = file->delivered + static_cast<uint64_t>(got);
  if (file->delivered <= progress.checked && end > progress.checked) {
    for (uint64_t at = progress.checked - file->delivered; at < static_cast<uint64_t>(got);
         at += crc32_chunk) {
      const uint64_t part = std::min<uint64_t>(crc32_chunk, static_cast<uint64_t>(got) - at);
      progress.crc = crc32_block(buffer + at, static_cast<int16_t>(part), progress.crc);
    }
    progress.checked = end;
  }
  file->delivered = end;
  return got;
}

int zip_status(dos_file *file, dos_file_info *info) {
  const zip_entry &entry = *zip_file_of(file)->entry;
  info->size = static_cast<int64_t>(entry.size);
  info->modified = dos_stamp_of_fields(entry.date, entry.time);
  return 0;
}

// Goes back, or on, to the decoder's place nearest before offset, or to
// the bytes read in order from the start where offset lies past them.
int zip_seek(dos_file *dos, uint64_t offset, uint64_t *place) {
  zip_file *file = zip_file_of(dos);
  const unsigned reasons = dos_medium_reasons();
  if (!file->started && !zip_start(file)) return static_cast<int>(zip_failed(file, reasons));
  if (file->decoder == nullptr) return static_cast<int>(zip_failed(file, reasons));
  if (file->shared == nullptr) {
    std::weak_ptr<zip_shared> &kept =
        file->drive->shared[static_cast<size_t>(file->entry - file->drive->archive.entries.data())];
    file->shared = kept.lock();
    if (file->shared == nullptr) {
      file->shared = std::make_shared<zip_shared>(
          zip_shared{zip_places_make(file->entry->method), {0, crc32_initial}});
      kept = file->shared;
    }
    // Both are of the entry's first bytes: the longer holds.
    if (file->own.checked > file->shared->progress.checked) file->shared->progress = file->own;
  }
  const uint64_t to = std::min({offset, file->shared->progress.checked, file->entry->size});
  if (zip_decoder_seek(file->decoder, file->shared->places, to, place) != 0)
    return static_cast<int>(zip_failed(file, reasons));
  file->delivered = *place;
  file->failed = false;
  file->failure = {};
  return 0;
}

int zip_close(dos_file *dos) {
  zip_file *file = zip_file_of(dos);
  if (file->decoder != nullptr) zip_decoder_end(file->decoder);
  delete file;
  return 0;
}

const dos_file_calls zip_file_calls = {
    .read = zip_read,
    .read_cached = nullptr,
    .cached = nullptr,
    .hint = nullptr,
    .status = zip_status,
    .close = zip_close,
    .identify_file = nullptr,
    .read_at = nullptr,
    .seek = zip_seek,
    .stamp = nullptr,
};

// Methods 0 (stored), 1 (shrunk), 6 (imploded), 8 (deflated), 9
// (Deflate64), 12 (bzip2, where the build has it).
bool zip_method_known(uint16_t method) {
  return method == 0 || method == 1 || method == 6 || method == 8 || method == 9 ||
         (method == 12 && zip_library_has_bzip2);
}

int zip_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  zip_drive *drive = zip_drive_of(directory->volume);
  if (entry.kind != dos_kind_file || !entry.detailed || entry.key >= drive->nodes.size())
    return -1;
  const zip_entry &stored =
      drive->archive.entries[static_cast<size_t>(drive->nodes[entry.key].entry)];
  // Its local header is read now, for where its data ends; one that is not
  // there fails the entry's first read, as damaged data further on does.
  uint64_t data = 0;
  const int found = stored.overlapped ? zip_data_overlapped
                                      : zip_archive_data_at(drive->archive.source, stored, &data);
  // The words ZIP users know for it.
  if (found == zip_data_overlapped) {
    dos_refuse("overlapped components, possible zip bomb");
    return -1;
  }
  // General purpose bit 0: the entry is encrypted.
  if ((stored.flags & 0x0001) != 0) {
    dos_refuse("encrypted");
    return -1;
  }
  if (!zip_method_known(stored.method)) {
    char reason[48];
    snprintf(reason, sizeof reason, "compression method %d not supported", stored.method);
    dos_refuse(reason);
    return -1;
  }
  auto *file = new zip_file;
  file->calls = &zip_file_calls;
  file->drive = drive;
  file->entry = &stored;
  file->source = drive->archive.source;
  file->data = data;
  file->data_found = found;
  file->started = file->failed = false;
  file->delivered = 0;
  file->own = {0, crc32_initial};
  file->decoder = nullptr;
  file->failure = {};
  *out = file;
  return 0;
}

// A directory by its node: the tree built from the paths is a tree, so
// every subdirectory is its parent's own.
int zip_identify_directory(dos_directory *directory, const dos_entry *entry,
                           dos_identity *identity, dos_reach *reach) {
  if (entry != nullptr && (entry->kind != dos_kind_directory || !entry->detailed)) return -1;
  *identity = {0, entry == nullptr ? zip_directory_of(directory)->node : entry->key};
  *reach = dos_reach_own;
  return 0;
}

// An archive whose first bytes are a local header or an empty archive's
// end record is surely one; one found from the end after other bytes (a
// program before it, as a self-extracting archive has) less surely, since
// an image holding an archive as its last file ends like one too.
int zip_sureness(dos_source *source) {
  unsigned char start[4];
  const bool signed_start = source->calls->read_at(source, 0, start, sizeof start) == sizeof start &&
                            start[0] == 'P' && start[1] == 'K' &&
                            ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6));
  return signed_start ? dos_sure_signature : dos_sure_elsewhere;
}

int zip_probe_source(dos_source *source, dos_volume **volume, dos_bid *bid) {
  // Finding the end record reads the last 64 KiB: not worth it when even
  // an archive found there could not win.
  const int sureness = zip_sureness(source);
  if (sureness <= bid->to_beat) return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
  auto *drive = new zip_drive{};
  drive->medium = &zip_medium;
  char why[128];
  const int read = zip_archive_read(source, &drive->archive, why, sizeof why);
  if (read != zip_archive_read_ok) {
    delete drive;
    // Begun by a signature but without its end: an archive cut short,
    // said so rather than passed over.
    if (read == zip_archive_not_zip && sureness != dos_sure_signature)
      return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
    if (read == zip_archive_not_zip)
      dos_copy_text(why, sizeof why, "damaged archive (no end of central directory record)");
    dos_refuse(why);
    return dos_bid_say(bid, dos_probe_refused, sureness);
  }
  zip_build_tree(drive);
  *volume = drive;
  return dos_bid_say(bid, dos_probe_accepted, sureness);
}

void zip_close_volume(dos_volume *volume) { delete zip_drive_of(volume); }

}  // namespace

// No working directory is ever inside an archive.
const dos_medium zip_medium = {
    .open_path = nullptr,
    .probe_source = zip_probe_source,
    .reads_partitions = false,
    .close_volume = zip_close_volume,
    .open_root = zip_open_root,
    .open_current = nullptr,
    .locate_current = nullptr,
    .open_directory = zip_open_directory,
    .open_parent = nullptr,
    .open_named = zip_open_named,
    .close_directory = zip_close_directory,
    .read_directory = zip_read_directory,
    .entry_kind = zip_entry_kind,
    .stamp_directory = nullptr,
    .open_file = zip_open_file,
    .identify_directory = zip_identify_directory,
};
