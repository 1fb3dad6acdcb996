// The DOS view of a POSIX host: its file system is drive C:, "\" is "/",
// the current directory is the process's, and every entry has a DOS name
// (dos_names.h). Directories are walked by descriptor, so a path is never
// rebuilt as host text and symbolic links are followed as the host does.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_names.h"
#include "dos_seam.h"

static_assert(dos_path_max == PATH_MAX, "dos_path_max follows the host's path limit");

namespace {

// The longest path of a found file: its search's directory and a DOS name.
constexpr size_t dos_open_max = dos_path_max + dos_name_max;

struct dos_entry {
  std::string dos;   // its DOS name
  std::string host;  // its name on the host
  unsigned char type;  // d_type from the directory
};

// One directory as read once: its entries sorted by DOS name.
struct dos_listing {
  std::vector<dos_entry> entries;
};

bool dos_is_separator(char c) { return c == '\\' || c == '/'; }

int dos_open_directory(int at, const char *host_name) {
  return openat(at, host_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int dos_read_listing(int directory, dos_listing *listing) {
  int fd = dup(directory);
  if (fd < 0) return -1;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return -1;
  }
  rewinddir(dir);
  std::vector<std::string> hosts;
  std::vector<unsigned char> types;
  errno = 0;
  while (struct dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    hosts.emplace_back(name);
    types.push_back(entry->d_type);
  }
  int failed = errno != 0;
  closedir(dir);
  if (failed) return -1;

  std::vector<std::string> dos;
  std::vector<uint32_t> order;
  dos_assign_names(hosts, &dos, &order);
  listing->entries.clear();
  listing->entries.reserve(hosts.size());
  for (uint32_t i : order)
    listing->entries.push_back({std::move(dos[i]), std::move(hosts[i]), types[i]});
  return 0;
}

// The entry a typed component names: the one of that DOS name, or else
// the first in byte order whose host name it equals ignoring case.
const dos_entry *dos_lookup(const dos_listing &listing, const std::string &component) {
  const std::string wanted = dos_upper(component);
  auto at = std::lower_bound(
      listing.entries.begin(), listing.entries.end(), wanted,
      [](const dos_entry &entry, const std::string &name) { return entry.dos < name; });
  if (at != listing.entries.end() && at->dos == wanted) return &*at;
  const dos_entry *found = nullptr;
  for (const dos_entry &entry : listing.entries)
    if (dos_equal_ignoring_case(entry.host, component) &&
        (found == nullptr || entry.host < found->host))
      found = &entry;
  return found;
}

// A DOS path taken apart: where it starts, its components, and the text
// of everything before its last component.
struct dos_path {
  bool from_root = false;
  std::vector<std::string> directories;  // every component but the last
  std::string last;
  std::string directory_text;
};

// A path of more than longest characters names nothing.
int dos_parse(const char *text, size_t longest, dos_path *path) {
  while (*text == ' ') ++text;  // as the program's own splitting does
  size_t length = strlen(text);
  if (length > longest) return -1;
  size_t at = 0;
  if (length >= 2 && text[1] == ':') {
    if (text[0] != 'C' && text[0] != 'c') return -1;  // the one drive there is
    at = 2;
  }
  path->from_root = at < length && dos_is_separator(text[at]);
  std::vector<std::string> components;
  size_t last_start = at;
  for (size_t i = at; i <= length; ++i) {
    if (i == length || dos_is_separator(text[i])) {
      if (i > last_start) components.emplace_back(text + last_start, i - last_start);
      if (i < length) last_start = i + 1;
    }
  }
  path->last.clear();
  if (last_start < length) {
    path->last = components.back();
    components.pop_back();
  }
  path->directories = std::move(components);
  path->directory_text.assign(text, last_start);
  return 0;
}

// Replaces the descriptor *current with next, closing the old one.
int dos_step(int *current, int next) {
  close(*current);
  *current = next;
  return next < 0 ? -1 : 0;
}

// Walks the directory components of a path to a descriptor, and reads the
// final directory's listing.
int dos_resolve_directory(const dos_path &path, int *out, dos_listing *listing) {
  int current = open(path.from_root ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return -1;
  for (const std::string &component : path.directories) {
    const char *host = component.c_str();  // "." and ".." as they are; ".." at "/" is "/"
    dos_listing here;
    if (component != "." && component != "..") {
      const dos_entry *entry = nullptr;
      if (dos_read_listing(current, &here) == 0) entry = dos_lookup(here, component);
      if (entry == nullptr) return dos_step(&current, -1);
      host = entry->host.c_str();
    }
    if (dos_step(&current, dos_open_directory(current, host)) != 0) return -1;
  }
  if (dos_read_listing(current, listing) != 0) return dos_step(&current, -1);
  *out = current;
  return 0;
}

// The directory the last search looked in, kept so that opening what it
// found needs no second walk and no second read.
struct dos_search_state {
  uint64_t id = 0;
  std::string directory_text;
  int directory = -1;
  dos_listing listing;
  std::vector<size_t> matches;  // indices into listing.entries
  size_t last_yielded = SIZE_MAX;  // the entry the search handed out last
};

dos_search_state dos_search;

int dos_directory_for(const dos_path &path, int *fd, const dos_listing **listing) {
  if (dos_search.directory < 0 || path.directory_text != dos_search.directory_text) {
    int directory;
    dos_listing read;
    if (dos_resolve_directory(path, &directory, &read) != 0) return -1;
    dos_search.id++;  // any search still under way loses its directory
    dos_search.matches.clear();
    dos_search.last_yielded = SIZE_MAX;
    if (dos_search.directory >= 0) close(dos_search.directory);
    dos_search.directory = directory;
    dos_search.listing = std::move(read);
    dos_search.directory_text = path.directory_text;
  }
  *fd = dos_search.directory;
  *listing = &dos_search.listing;
  return 0;
}

// What the search mask lets through. A link that leads nowhere is found,
// so that opening it fails and the user hears of it.
bool dos_entry_wanted(int directory, const dos_entry &entry, unsigned attributes) {
  if (entry.host[0] == '.' && !(attributes & dos_attr_hidden)) return false;
  unsigned char type = entry.type;
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(directory, entry.host.c_str(), &st, 0) != 0) return true;
    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
  }
  if (type == DT_REG) return true;
  return type == DT_DIR && (attributes & dos_attr_directory);
}

int dos_fill_record(dos_find_record *record) {
  if (record->search != dos_search.id || record->next >= dos_search.matches.size())
    return -1;
  dos_search.last_yielded = dos_search.matches[record->next];
  const dos_entry &entry = dos_search.listing.entries[dos_search.last_yielded];
  record->next++;
  memcpy(record->name, entry.dos.c_str(), entry.dos.size() + 1);  // at most 12 characters
  return 0;
}

}  // namespace

int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record) {
  record->search = 0;
  record->name[0] = '\0';
  dos_path path;
  int directory;
  const dos_listing *listing;
  if (dos_parse(spec, dos_path_max, &path) != 0 || path.last.empty()) return -1;
  if (dos_directory_for(path, &directory, &listing) != 0) return -1;

  dos_search.id++;
  dos_search.matches.clear();
  dos_search.last_yielded = SIZE_MAX;
  const std::vector<dos_entry> &entries = listing->entries;
  const dos_entry *by_host = nullptr;  // a plain name may be the host's name
  if (!dos_has_wildcards(path.last)) by_host = dos_lookup(*listing, path.last);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!dos_match(path.last, entries[i].dos) && &entries[i] != by_host) continue;
    if (dos_entry_wanted(directory, entries[i], attributes)) dos_search.matches.push_back(i);
  }
  record->search = dos_search.id;
  record->next = 0;
  return dos_fill_record(record);
}

int dos_find_next(dos_find_record *record) { return dos_fill_record(record); }

int dos_current_directory(char *text, size_t size) {
  char host[PATH_MAX];
  if (getcwd(host, sizeof host) == nullptr || host[0] != '/') return -1;
  std::string dos = "C:\\";
  int current = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char *rest = nullptr;
  for (char *name = strtok_r(host + 1, "/", &rest); name != nullptr;
       name = strtok_r(nullptr, "/", &rest)) {
    dos_listing listing;
    std::vector<std::string> alone;
    const dos_entry *entry = nullptr;
    if (current >= 0 && dos_read_listing(current, &listing) == 0) {
      auto at = std::find_if(listing.entries.begin(), listing.entries.end(),
                             [&](const dos_entry &e) { return e.host == name; });
      if (at != listing.entries.end()) entry = &*at;
    }
    if (entry == nullptr) dos_assign_names({name}, &alone);  // unreadable: named alone
    if (dos.size() > 3) dos += '\\';
    dos += entry != nullptr ? entry->dos : alone[0];
    if (current >= 0) dos_step(&current, dos_open_directory(current, name));
  }
  if (current >= 0) close(current);
  if (dos.size() >= size) return -1;
  memcpy(text, dos.c_str(), dos.size() + 1);
  return 0;
}

namespace {

// The status each open took, for the status query that follows it on the
// same handle: the file is a regular file already open, so its status is
// what fstat said a moment before.
struct dos_open_status {
  int handle = -1;
  struct stat st;
};

dos_open_status dos_last_open;

// The entry a path names when its directory is the one last searched, as
// for every file a search has found: no second walk, and for the entry
// just yielded, no look-up either.
const dos_entry *dos_lookup_in_search(const char *text) {
  if (dos_search.directory < 0) return nullptr;
  while (*text == ' ') ++text;
  const std::string &directory = dos_search.directory_text;
  if (strncmp(text, directory.c_str(), directory.size()) != 0) return nullptr;
  const char *last = text + directory.size();
  if (*last == '\0' || strpbrk(last, "\\/") != nullptr) return nullptr;
  if (directory.empty() && last[1] == ':') return nullptr;  // a drive, not a name
  if (strlen(text) > dos_open_max) return nullptr;
  const std::vector<dos_entry> &entries = dos_search.listing.entries;
  if (dos_search.last_yielded < entries.size() && entries[dos_search.last_yielded].dos == last)
    return &entries[dos_search.last_yielded];
  return dos_lookup(dos_search.listing, last);
}

}  // namespace

FILE *dos_open_read(const char *path_text) {
  int directory = dos_search.directory;
  const dos_entry *entry = dos_lookup_in_search(path_text);
  if (entry == nullptr) {
    dos_path path;
    const dos_listing *listing;
    if (dos_parse(path_text, dos_open_max, &path) != 0 || path.last.empty()) return nullptr;
    if (path.last == "." || path.last == "..") return nullptr;
    if (dos_directory_for(path, &directory, &listing) != 0) return nullptr;
    entry = dos_lookup(*listing, path.last);
    if (entry == nullptr) return nullptr;
  }

  // What the directory already shows to be a FIFO, socket or device is
  // never opened: opening some devices does something.
  if (entry->type != DT_REG && entry->type != DT_LNK && entry->type != DT_UNKNOWN) return nullptr;

  // O_NONBLOCK so that a FIFO or device put in the file's place cannot
  // stall the open; only a regular file goes on. The flag stays: Linux
  // ignores it for regular files (open(2)), and clearing it would cost a
  // system call per file.
  int fd = openat(directory, entry->host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE *stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  dos_last_open.handle = fd;
  dos_last_open.st = st;
  return stream;
}

int dos_host_file_status(int handle, struct stat *st) {
  if (handle >= 0 && handle == dos_last_open.handle) {
    *st = dos_last_open.st;
    return 0;
  }
  return fstat(handle, st) == 0 ? 0 : -1;
}

int dos_host_close(FILE *stream) { return fclose(stream); }

dos_seam dos_host = {dos_host_file_status, dos_host_close};

int dos_file_status(int handle, dos_file_info *info) {
  struct stat st;
  if (dos_host.file_status(handle, &st) != 0) return -1;
  info->size = st.st_size;
  info->modified = st.st_mtime;
  return 0;
}

int dos_local_time(time_t time, struct tm *local) {
  return localtime_r(&time, local) == nullptr ? -1 : 0;
}

int dos_close(FILE *stream) {
  if (fileno(stream) == dos_last_open.handle) dos_last_open.handle = -1;
  return dos_host.close(stream) == 0 ? 0 : -1;
}
