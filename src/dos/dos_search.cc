// Searches: find first and next over the directory kept from the last
// walk, with the DOS rules for which entries a pattern and a mask let
// through, and look-ups of what a search found.

#include "dos_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_failure.h"
#include "dos_names.h"
#include "dos_recent.h"
#include "dos_stream.h"
#include "dos_walk.h"

dos_search_state dos_search;

namespace {

// What the search mask lets through: never the volume label; hidden and
// system files only when asked for; directories only when asked for. An
// entry listed as of unknown kind is asked of its medium: *kind.
bool dos_entry_wanted(const dos_listing_entry &entry, unsigned attributes, unsigned char *kind) {
  if (entry.attributes & dos_attr_label) return false;
  if (entry.attributes & (dos_attr_hidden | dos_attr_system) & ~attributes) return false;
  *kind = entry.kind;
  if (*kind == dos_kind_unknown) {
    dos_directory *directory = dos_search.directory;
    *kind = directory->volume->medium->entry_kind(
        directory, dos_listing_entry_of(*dos_search.listing, entry));
  }
  if (*kind == dos_kind_file) return true;
  return *kind == dos_kind_directory && (attributes & dos_attr_directory);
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

// Opens a match ahead of its turn: only files, since what else a
// directory shows is never read.
int dos_open_match(size_t position, dos_file **file) {
  dos_directory *directory = dos_search.directory;
  if (dos_match_kind(position) != dos_kind_file) return -1;
  return directory->volume->medium->open_file(directory, dos_match_entry(position), file);
}

int dos_fill_record(dos_find_record *record) {
  if (record->search != dos_search.files.id) return -1;
  // Whatever is held for turns now past, or for a search at its end, is
  // closed: descriptors are held only ahead of the turn.
  dos_drop_ahead(&dos_search.files, record->next);
  if (record->next >= dos_search.matches.size()) return -1;
  dos_search.files.turn = record->next;
  dos_search.last_yielded = dos_search.matches[record->next];
  std::string_view name = dos_listing_dos(dos_search.listing->entries[dos_search.last_yielded]);
  record->next++;
  memcpy(record->name, name.data(), name.size());
  record->name[name.size()] = '\0';
  return 0;
}

// Closes the directory kept, if any.
void dos_close_kept() {
  if (dos_search.drive == nullptr) return;
  dos_search.directory->volume->medium->close_directory(dos_search.directory);
  dos_search.drive = nullptr;
  dos_search.directory = nullptr;
}

}  // namespace

void dos_forget_search() {
  dos_forget_sequence(&dos_search.files);  // any search still under way loses its directory
  dos_search.matches.clear();
  dos_search.match_kinds.clear();
  dos_search.last_yielded = SIZE_MAX;
}

int dos_directory_for(const dos_path &path, bool fresh) {
  const dos_drive *drive = dos_drive_for(path.drive);
  if (drive == nullptr) {
    dos_fail(dos_why_no_drive);
    return -1;
  }
  std::shared_ptr<const dos_listing> read;
  if (dos_search.drive == drive && path.directory_text == dos_search.directory_text) {
    // The directory kept: as it is now, when its stamp can tell.
    if (!fresh || !dos_search.stamped) return 0;
    if (dos_read_listing(dos_search.directory, &read, &dos_search.stamped) != 0) return -1;
    if (read != dos_search.listing) {
      dos_forget_search();
      dos_search.listing = std::move(read);
    }
    return 0;
  }
  dos_directory *directory = nullptr;
  bool stamped = false;
  if (dos_walk(*drive, path, &directory, &read, &stamped) != 0) return -1;
  dos_forget_search();
  dos_close_kept();
  dos_search.drive = drive;
  dos_search.directory = directory;
  dos_search.listing = std::move(read);
  dos_search.stamped = stamped;
  dos_search.directory_text = path.directory_text;
  return 0;
}

void dos_search_reset() {
  dos_expected_reset();
  dos_recent_reset();
  dos_forget_search();
  dos_close_kept();
  dos_search.directory_text.clear();
  dos_search.listing = dos_listing_empty();
}

int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record) {
  record->search = 0;
  record->name[0] = '\0';
  dos_path path;
  if (dos_parse_path(spec, dos_path_max, &path) != 0 || path.last.empty()) return -1;
  if (dos_starts_with_reference(path.last) || dos_directory_for(path, true) != 0) return -1;

  dos_forget_search();
  const dos_listing &listing = *dos_search.listing;
  const std::vector<dos_listing_entry> &entries = listing.entries;
  std::vector<uint32_t> &matches = dos_search.matches;
  if (dos_has_wildcards(path.last)) {
    size_t first, last;
    dos_listing_candidates(listing, path.last, &first, &last);
    for (size_t i = first; i < last; ++i)
      if (dos_match(path.last, dos_listing_dos(entries[i])))
        matches.push_back(static_cast<uint32_t>(i));
  } else {
    // A plain name matches one DOS name, and may also be the host's own
    // name for an entry: two look-ups, in the order of the listing.
    const dos_listing_entry *by_fields =
        dos_listing_find_dos(listing, dos_name_of_pattern(path.last));
    const dos_listing_entry *by_host = dos_listing_lookup(listing, path.last);
    for (const dos_listing_entry *entry : {by_fields, by_host})
      if (entry != nullptr) matches.push_back(static_cast<uint32_t>(entry - entries.data()));
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  }
  size_t kept = 0;
  for (uint32_t i : matches) {
    unsigned char kind = dos_kind_unknown;
    if (!dos_entry_wanted(entries[i], attributes, &kind)) continue;
    matches[kept++] = i;
    dos_search.match_kinds.push_back(kind);
  }
  matches.resize(kept);
  dos_search.files.count = kept;
  dos_search.files.open_at = dos_open_match;
  record->search = dos_search.files.id;
  record->next = 0;
  return dos_fill_record(record);
}

int dos_find_next(dos_find_record *record) { return dos_fill_record(record); }

// For every file a search has found: no second walk, and for the entry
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
  const std::vector<dos_listing_entry> &entries = dos_search.listing->entries;
  if (dos_search.last_yielded < entries.size() &&
      dos_listing_dos(entries[dos_search.last_yielded]) == last)
    return &entries[dos_search.last_yielded];
  return dos_listing_lookup(*dos_search.listing, last);
}

dos_entry dos_match_entry(size_t position) {
  const dos_listing &listing = *dos_search.listing;
  dos_entry entry = dos_listing_entry_of(listing, listing.entries[dos_search.matches[position]]);
  entry.kind = dos_search.match_kinds[position];
  return entry;
}
