// The DOS view over any drive's host calls (dos_host.h): paths walked
// component by component, entries named and looked up, searches run and
// found files opened as C streams. Nothing here knows what a drive is made
// of.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_host.h"
#include "dos_listing.h"
#include "dos_names.h"
#include "dos_path.h"

namespace {

// The longest path of a found file: its search's directory and a DOS name.
constexpr size_t dos_open_max = dos_path_max + dos_name_max;

struct dos_drive {
  const dos_host_calls *host = nullptr;  // null: the letter names nothing
  void *data = nullptr;
};

dos_drive dos_drives[26];

// Which drive is current, and the host names of its current directory's
// components below its root.
struct dos_current_state {
  bool settled = false;  // drive C: made, and the rest below worked out once
  char letter = 'C';
  bool here = false;     // the working directory is on that drive
  bool unknown = false;  // the working directory cannot be read
  std::vector<std::string> below;
};

dos_current_state dos_current;
void *dos_default_c = nullptr;  // drive C: as the host's root, when no -m made it

int dos_index_of(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// The current drive is the one that holds the working directory, the
// deepest when several do; when none does, C: at its root. When the
// working directory cannot be read at all, C: is current there, unnamed.
void dos_locate_current() {
  dos_current.letter = 'C';
  dos_current.here = false;
  dos_current.unknown = false;
  dos_current.below.clear();
  for (int i = 0; i < 26; ++i) {
    const dos_drive &drive = dos_drives[i];
    std::vector<std::string> below;
    if (drive.host == nullptr || drive.host->locate_current == nullptr) continue;
    const int located = drive.host->locate_current(drive.data, &below);
    if (located < 0) dos_current.unknown = true;
    if (located != 0 || (dos_current.here && below.size() >= dos_current.below.size())) continue;
    dos_current.here = true;
    dos_current.letter = static_cast<char>('A' + i);
    dos_current.below = std::move(below);
  }
  // When it cannot be read, drive C: left as the host's root still holds
  // it: relative paths start there, and ".." is the host's own. A C: made
  // of something else cannot be known to hold it: C: at its root.
  if (dos_current.unknown) {
    dos_current.letter = 'C';
    dos_current.here = dos_drives['C' - 'A'].data == dos_default_c;
    dos_current.below.clear();
  }
}

// Drive C: is the host's root unless something else was made of it.
void dos_settle_drives() {
  if (dos_current.settled) return;
  dos_current.settled = true;
  // The time zone is read now, before any file is opened ahead: read at
  // the first conversion instead, when reading ahead may hold every
  // descriptor there is, it would be lost and every time shown in UTC.
  tzset();
  dos_drive &c = dos_drives['C' - 'A'];
  char why[128];
  if (c.host == nullptr && dos_posix_make_drive("/", &c.data, why, sizeof why) == 0) {
    c.host = &dos_posix_calls;
    dos_default_c = c.data;
  }
  dos_locate_current();
}

const dos_drive *dos_drive_for(char letter) {
  dos_settle_drives();
  const int index = dos_index_of(letter == 0 ? dos_current.letter : letter);
  return index >= 0 && dos_drives[index].host != nullptr ? &dos_drives[index] : nullptr;
}

// Whether relative paths on drive start in the working directory.
bool dos_is_current(const dos_drive *drive) {
  return drive != nullptr && drive == dos_drive_for(0) && dos_current.here;
}

// Reads a directory's entries, names them and indexes them.
int dos_read_listing(const dos_drive &drive, int64_t directory, dos_listing *listing) {
  *listing = dos_listing();
  if (drive.host->read_directory(drive.data, directory, listing) != 0) return -1;
  bool named = true;
  for (const dos_listing_entry &entry : listing->entries) named = named && entry.dos[0] != '\0';
  if (!named) dos_listing_name_and_sort(listing);
  dos_listing_index(listing);
  return 0;
}

// A component typed through a directory whose entries cannot be read (one
// that may only be passed through) is tried by host name: as typed, then in
// lower case, the common case on hosts whose names have case.
// *opened is the host name that opened.
int dos_open_unlisted(const dos_drive &drive, int64_t directory, const std::string &component,
                      int64_t *out, std::string *opened) {
  if (drive.host->open_named == nullptr) return -1;
  *opened = component;
  if (drive.host->open_named(drive.data, directory, component.c_str(), out) == 0) return 0;
  for (char &c : *opened)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (*opened == component) return -1;
  return drive.host->open_named(drive.data, directory, opened->c_str(), out);
}

// Opens the directory a trail of host names leads to from the root.
int dos_open_trail(const dos_drive &drive, const std::vector<std::string> &trail, int64_t *out) {
  const dos_host_calls &host = *drive.host;
  int64_t current = -1;
  if (host.open_root(drive.data, &current) != 0) return -1;
  for (const std::string &name : trail) {
    int64_t next = -1;
    const int opened = host.open_named(drive.data, current, name.c_str(), &next);
    host.close_directory(drive.data, current);
    if (opened != 0) return -1;
    current = next;
  }
  *out = current;
  return 0;
}

// Walks the directory components of a path and reads the final
// directory's listing: 0 with its handle in *out. ".." goes back the way
// the walk came, as DOS reads it (not through a symbolic link's own
// parent), and at the drive's root stays there.
int dos_walk(const dos_drive &drive, const dos_path &path, int64_t *out, dos_listing *listing) {
  const dos_host_calls &host = *drive.host;
  const bool from_current = !path.from_root && dos_is_current(&drive);
  std::vector<std::string> trail;  // host names below the root
  if (from_current) trail = dos_current.below;
  int64_t current = -1;
  if ((from_current ? host.open_current : host.open_root)(drive.data, &current) != 0) return -1;
  for (const std::string &component : path.directories) {
    if (component == ".") continue;
    int64_t next = -1;
    int opened;
    if (component == "..") {
      // From a working directory that cannot be named, only the host knows
      // the way up.
      const bool unnamed = from_current && dos_current.unknown;
      if (trail.empty() && !unnamed) continue;
      if (!trail.empty()) trail.pop_back();
      opened = host.open_named != nullptr && !unnamed
                   ? dos_open_trail(drive, trail, &next)
                   : host.open_directory(drive.data, current, *listing, nullptr, &next);
    } else if (dos_read_listing(drive, current, listing) != 0) {
      std::string host_name;
      opened = dos_open_unlisted(drive, current, component, &next, &host_name);
      trail.push_back(host_name);
    } else {
      const dos_listing_entry *entry = dos_listing_lookup(*listing, component);
      opened = entry != nullptr
                   ? host.open_directory(drive.data, current, *listing, entry, &next)
                   : -1;
      if (entry != nullptr) trail.emplace_back(dos_listing_host(*listing, *entry));
    }
    host.close_directory(drive.data, current);
    if (opened != 0) return -1;
    current = next;
  }
  if (dos_read_listing(drive, current, listing) != 0) {
    host.close_directory(drive.data, current);
    return -1;
  }
  *out = current;
  return 0;
}

// How many of a cold search's next matches are kept open and hinted ahead
// of their turn. On 20,000 cold files of 4 KiB the time falls to about 0.4
// of reading them one by one from a depth of 8 and stays flat to 128, for
// tarnix as for bench/cold_probe.cc; 32 leaves room for slower devices.
constexpr size_t dos_ahead_depth = 32;

// While a search's files come from the cache, only every this many has its
// first read ask the cache alone: that read costs about 150 ns more than a
// plain one here (preadv2 beside read), 1.4% of listing 20,000 cached files
// of 4 KiB, and a cold search waits on at most this many files one by one
// before it reads ahead.
constexpr size_t dos_probe_interval = 32;

// A match opened ahead of its turn: position in the search's matches and
// the host's open file, handed to the driver when the turn comes.
// (cppcheck does not see the members read through the deque.)
struct dos_ahead_file {
  // cppcheck-suppress unusedStructMember
  size_t position;
  // cppcheck-suppress unusedStructMember
  int64_t file;
};

// The directory the last search looked in, kept so that opening what it
// found needs no second walk and no second read.
struct dos_search_state {
  uint64_t id = 0;
  const dos_drive *drive = nullptr;  // null: nothing kept
  std::string directory_text;
  int64_t directory = -1;
  dos_listing listing;
  std::vector<uint32_t> matches;  // indices into listing.entries
  size_t last_yielded = SIZE_MAX;  // the entry the search handed out last
  size_t turn = SIZE_MAX;          // its position in matches
  // Once a file of the search had to wait on the device, the matches up to
  // dos_ahead_depth past the turn are held open, hinted, in ahead (in
  // order); ahead_end is the next position to open.
  bool cold = false;
  std::deque<dos_ahead_file> ahead;
  size_t ahead_end = 0;
  size_t next_probe = 0;  // the first position whose first read asks the cache
};

dos_search_state dos_search;

// Closes the files held ahead of positions before end.
void dos_drop_ahead(size_t end) {
  while (!dos_search.ahead.empty() && dos_search.ahead.front().position < end) {
    const dos_drive &drive = *dos_search.drive;
    drive.host->close_file(drive.data, dos_search.ahead.front().file);
    dos_search.ahead.pop_front();
  }
}

// Opens and hints the matches from ahead_end up to dos_ahead_depth past
// the turn, in the search's order. One that fails to open is left for its
// turn, which opens it as it is then; only files are opened, since what
// else a directory shows is never read.
void dos_read_ahead() {
  if (!dos_search.cold || dos_search.turn == SIZE_MAX) return;
  const dos_drive &drive = *dos_search.drive;
  const size_t end = std::min(dos_search.matches.size(), dos_search.turn + 1 + dos_ahead_depth);
  for (; dos_search.ahead_end < end; ++dos_search.ahead_end) {
    const dos_listing_entry &entry =
        dos_search.listing.entries[dos_search.matches[dos_search.ahead_end]];
    int64_t file;
    if (entry.kind != dos_kind_file ||
        drive.host->open_file(drive.data, dos_search.directory, dos_search.listing, entry,
                              &file) != 0)
      continue;
    drive.host->hint_file(drive.data, file);
    dos_search.ahead.push_back({dos_search.ahead_end, file});
  }
}

void dos_forget_search() {
  dos_drop_ahead(SIZE_MAX);
  dos_search.cold = false;
  dos_search.ahead_end = 0;
  dos_search.next_probe = 0;
  dos_search.id++;  // any search still under way loses its directory
  dos_search.matches.clear();
  dos_search.last_yielded = SIZE_MAX;
  dos_search.turn = SIZE_MAX;
}

int dos_directory_for(const dos_path &path) {
  const dos_drive *drive = dos_drive_for(path.drive);
  if (drive == nullptr) return -1;
  if (dos_search.drive == drive && path.directory_text == dos_search.directory_text) return 0;
  int64_t directory;
  dos_listing read;
  if (dos_walk(*drive, path, &directory, &read) != 0) return -1;
  dos_forget_search();
  if (dos_search.drive != nullptr)
    dos_search.drive->host->close_directory(dos_search.drive->data, dos_search.directory);
  dos_search.drive = drive;
  dos_search.directory = directory;
  dos_search.listing = std::move(read);
  dos_search.directory_text = path.directory_text;
  return 0;
}

// What the search mask lets through: never the volume label; hidden and
// system files only when asked for; directories only when asked for.
bool dos_entry_wanted(dos_listing_entry *entry, unsigned attributes) {
  if (entry->attributes & dos_attr_label) return false;
  if (entry->attributes & (dos_attr_hidden | dos_attr_system) & ~attributes) return false;
  if (entry->kind == dos_kind_unknown) {
    const dos_drive &drive = *dos_search.drive;
    entry->kind = drive.host->entry_kind(drive.data, dos_search.directory, dos_search.listing,
                                         *entry);
  }
  if (entry->kind == dos_kind_file) return true;
  return entry->kind == dos_kind_directory && (attributes & dos_attr_directory);
}

// A last component such as "..X" starts with a directory reference where
// the program's own splitting takes a path apart ("." and the extension
// ".X"), so the path it would build for a match could not name it: such a
// pattern matches nothing.
bool dos_starts_with_reference(const std::string &last) {
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string head = last.substr(0, dot);
  return head == "." || head == "..";
}

int dos_fill_record(dos_find_record *record) {
  if (record->search != dos_search.id) return -1;
  // Whatever is held for turns now past, or for a search at its end, is
  // closed: descriptors are held only ahead of the turn.
  dos_drop_ahead(record->next);
  if (record->next >= dos_search.matches.size()) return -1;
  dos_search.turn = record->next;
  dos_search.last_yielded = dos_search.matches[record->next];
  std::string_view name = dos_listing_dos(dos_search.listing.entries[dos_search.last_yielded]);
  record->next++;
  memcpy(record->name, name.data(), name.size());
  record->name[name.size()] = '\0';
  return 0;
}

}  // namespace

int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record) {
  record->search = 0;
  record->name[0] = '\0';
  dos_path path;
  if (dos_parse_path(spec, dos_path_max, &path) != 0 || path.last.empty()) return -1;
  if (dos_starts_with_reference(path.last) || dos_directory_for(path) != 0) return -1;

  dos_forget_search();
  std::vector<dos_listing_entry> &entries = dos_search.listing.entries;
  std::vector<uint32_t> &matches = dos_search.matches;
  if (dos_has_wildcards(path.last)) {
    size_t first, last;
    dos_listing_candidates(dos_search.listing, path.last, &first, &last);
    for (size_t i = first; i < last; ++i)
      if (dos_match(path.last, dos_listing_dos(entries[i])))
        matches.push_back(static_cast<uint32_t>(i));
  } else {
    // A plain name matches one DOS name, and may also be the host's own
    // name for an entry: two look-ups, in the order of the listing.
    const dos_listing_entry *by_fields =
        dos_listing_find_dos(dos_search.listing, dos_name_of_pattern(path.last));
    const dos_listing_entry *by_host = dos_listing_lookup(dos_search.listing, path.last);
    for (const dos_listing_entry *entry : {by_fields, by_host})
      if (entry != nullptr) matches.push_back(static_cast<uint32_t>(entry - entries.data()));
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  }
  size_t kept = 0;
  for (uint32_t i : matches)
    if (dos_entry_wanted(&entries[i], attributes)) matches[kept++] = i;
  matches.resize(kept);
  record->search = dos_search.id;
  record->next = 0;
  return dos_fill_record(record);
}

int dos_find_next(dos_find_record *record) { return dos_fill_record(record); }

int dos_current_directory(char *text, size_t size) {
  dos_settle_drives();
  dos_locate_current();  // afresh: the caller may have moved since
  const dos_drive *drive = dos_drive_for(0);
  if (drive == nullptr || (dos_current.unknown && dos_current.here)) return -1;
  std::string dos = std::string(1, dos_current.letter) + ":\\";
  const dos_host_calls &host = *drive->host;
  int64_t current = -1;
  bool open = host.open_root(drive->data, &current) == 0;
  for (const std::string &name : dos_current.below) {
    dos_listing listing;
    const dos_listing_entry *entry = nullptr;
    if (open && dos_read_listing(*drive, current, &listing) == 0)
      entry = dos_listing_find_host(listing, name);
    std::string dos_name;
    if (entry != nullptr) {
      dos_name = dos_listing_dos(*entry);
    } else {  // unreadable: named alone
      dos_listing alone;
      dos_listing_add(&alone, name, "", dos_kind_directory, 0);
      dos_assign_names(&alone);
      dos_name = dos_listing_dos(alone.entries[0]);
    }
    if (dos.size() > 3) dos += '\\';
    dos += dos_name;
    if (!open) continue;
    int64_t next = -1;
    open = (entry != nullptr
                ? host.open_directory(drive->data, current, listing, entry, &next)
                : host.open_named != nullptr
                      ? host.open_named(drive->data, current, name.c_str(), &next)
                      : -1) == 0;
    host.close_directory(drive->data, current);
    if (open) current = next;
  }
  if (open) host.close_directory(drive->data, current);
  if (dos.size() >= size) return -1;
  memcpy(text, dos.c_str(), dos.size() + 1);
  return 0;
}

int dos_mount(char letter, const char *path, char *why, size_t why_size) {
  const int index = dos_index_of(letter);
  if (index < 0 || dos_current.settled) {
    snprintf(why, why_size, "%s", "no such drive");
    return -1;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    snprintf(why, why_size, "%s", strerror(errno));
    return -1;
  }
  dos_drive &drive = dos_drives[index];
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    char reason[128];
    if (dos_fat_make_drive(path, &drive.data, reason, sizeof reason) != 0) {
      if (strcmp(reason, "not a FAT volume") == 0)
        snprintf(why, why_size, "%s", reason);
      else
        snprintf(why, why_size, "not a FAT volume (%s)", reason);
      return -1;
    }
    drive.host = &dos_fat_calls;
    return 0;
  }
  if (dos_posix_make_drive(path, &drive.data, why, why_size) != 0) return -1;
  drive.host = &dos_posix_calls;
  return 0;
}

namespace {

// A wall-clock time is valid when it names a day of the Gregorian
// calendar and a time of day.
int dos_wall_to_tm(const dos_wall_time &wall, struct tm *local) {
  static const int days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = wall.year, month = wall.month, day = wall.day;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > days_in[month - 1]) return -1;
  if (month == 2 && day == 29 && !leap) return -1;
  if (wall.hour > 23 || wall.minute > 59 || wall.second > 59) return -1;
  *local = tm{};
  local->tm_year = year - 1900;
  local->tm_mon = month - 1;
  local->tm_mday = day;
  local->tm_hour = wall.hour;
  local->tm_min = wall.minute;
  local->tm_sec = wall.second;
  local->tm_isdst = -1;
  return 0;
}

}  // namespace

int dos_local_time(const dos_stamp &stamp, struct tm *local) {
  if (stamp.kind == dos_stamp_wall) return dos_wall_to_tm(stamp.wall, local);
  if (stamp.kind != dos_stamp_calendar) return -1;
  const time_t calendar = static_cast<time_t>(stamp.calendar);
  return localtime_r(&calendar, local) == nullptr ? -1 : 0;
}

namespace {

// The entry a path names when its directory is the one last searched, as
// for every file a search has found: no second walk, and for the entry
// just yielded, no look-up either.
const dos_listing_entry *dos_lookup_in_search(const char *text) {
  if (dos_search.drive == nullptr) return nullptr;
  while (*text == ' ') ++text;
  const std::string &directory = dos_search.directory_text;
  if (strncmp(text, directory.c_str(), directory.size()) != 0) return nullptr;
  const char *last = text + directory.size();
  if (*last == '\0' || strpbrk(last, "\\/") != nullptr) return nullptr;
  if (directory.empty() && last[1] == ':') return nullptr;  // a drive, not a name
  if (strlen(text) > dos_open_max) return nullptr;
  const std::vector<dos_listing_entry> &entries = dos_search.listing.entries;
  if (dos_search.last_yielded < entries.size() &&
      dos_listing_dos(entries[dos_search.last_yielded]) == last)
    return &entries[dos_search.last_yielded];
  return dos_listing_lookup(dos_search.listing, last);
}

// What the driver's stream reads through: the host's file, and the bytes
// it has delivered.
struct dos_open_file {
  const dos_drive *drive;
  int64_t file;
  int64_t delivered;
  FILE *stream;
  int closed;  // what the host's close said
  // The search and position whose turn this file is (SIZE_MAX: none), and
  // whether its first read, still to come, asks the cache alone: one that
  // would wait tells of a cold file.
  uint64_t search;
  size_t position;
  bool probing;
};

std::vector<dos_open_file *> dos_open_files;

ssize_t dos_stream_read(void *cookie, char *buffer, size_t size) {
  auto *open = static_cast<dos_open_file *>(cookie);
  const dos_host_calls &host = *open->drive->host;
  auto *bytes = reinterpret_cast<unsigned char *>(buffer);
  long n = -2;
  if (open->probing) {
    // Only the first: the later reads of a cached file are cached too, and
    // a large cold one the host reads ahead by itself.
    open->probing = false;
    bool partly = false;
    n = host.read_cached(open->drive->data, open->file, bytes, size, &partly);
    // The device is about to be waited on: the next files of the search
    // are opened and hinted first, so that it fetches them meanwhile.
    if ((n == -2 || partly) && open->search == dos_search.id &&
        open->position == dos_search.turn) {
      dos_search.cold = true;
      dos_search.ahead_end = std::max(dos_search.ahead_end, open->position + 1);
      dos_read_ahead();
    }
  }
  if (n == -2) n = host.read_file(open->drive->data, open->file, bytes, size);
  if (n > 0) open->delivered += n;
  return n;
}

int dos_stream_close(void *cookie) {
  auto *open = static_cast<dos_open_file *>(cookie);
  open->closed = open->drive->host->close_file(open->drive->data, open->file);
  return open->closed == 0 ? 0 : -1;
}

dos_open_file *dos_open_file_of(const FILE *stream) {
  for (dos_open_file *open : dos_open_files)
    if (open->stream == stream) return open;
  return nullptr;
}

}  // namespace

FILE *dos_open_read(const char *path_text) {
  const dos_listing_entry *entry = dos_lookup_in_search(path_text);
  if (entry == nullptr) {
    dos_path path;
    if (dos_parse_path(path_text, dos_open_max, &path) != 0 || path.last.empty()) return nullptr;
    if (path.last == "." || path.last == "..") return nullptr;
    if (dos_directory_for(path) != 0) return nullptr;
    entry = dos_listing_lookup(dos_search.listing, path.last);
    if (entry == nullptr) return nullptr;
  }
  // What the directory already shows to be a FIFO, socket, device or
  // directory is never opened: opening some devices does something.
  if (entry->kind == dos_kind_other || entry->kind == dos_kind_directory) return nullptr;

  const dos_drive *drive = dos_search.drive;
  const bool turn = dos_search.last_yielded < dos_search.listing.entries.size() &&
                    entry == dos_search.listing.entries.data() + dos_search.last_yielded;
  auto *open = new dos_open_file{drive, -1, 0, nullptr, -1, dos_search.id, SIZE_MAX, false};
  if (turn) {
    open->position = dos_search.turn;
    open->probing = drive->host->read_cached != nullptr && drive->host->hint_file != nullptr &&
                    !dos_search.cold && dos_search.turn >= dos_search.next_probe;
    if (open->probing) dos_search.next_probe = dos_search.turn + dos_probe_interval;
  }
  // The entry whose turn it is may have been opened ahead: that descriptor
  // is the file, as it was when opened.
  if (turn && !dos_search.ahead.empty() && dos_search.ahead.front().position == dos_search.turn) {
    open->file = dos_search.ahead.front().file;
    dos_search.ahead.pop_front();
  } else if (drive->host->open_file(drive->data, dos_search.directory, dos_search.listing,
                                    *entry, &open->file) != 0) {
    delete open;
    return nullptr;
  }
  // After the turn's own open, so that a descriptor it freed goes to it
  // first when descriptors run short.
  if (turn) dos_read_ahead();
  open->stream = fopencookie(open, "rb", {dos_stream_read, nullptr, nullptr, dos_stream_close});
  if (open->stream == nullptr) {
    drive->host->close_file(drive->data, open->file);
    delete open;
    return nullptr;
  }
  dos_open_files.push_back(open);
  return open->stream;
}

int dos_file_status(FILE *stream, dos_file_info *info) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  return open->drive->host->file_status(open->drive->data, open->file, info);
}

int dos_bytes_read(FILE *stream, int64_t *bytes) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  *bytes = open->delivered;
  return 0;
}

int dos_close(FILE *stream) {
  dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  std::erase(dos_open_files, open);
  const int closed = fclose(stream);
  const int host_closed = open->closed;
  delete open;
  return closed == 0 && host_closed == 0 ? 0 : -1;
}
