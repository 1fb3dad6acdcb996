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
#include "dos_stream.h"
#include "dos_walk.h"

dos_search_state dos_search;

namespace {

// What the search mask lets through: never the volume label; hidden and
// system files only when asked for; directories only when asked for.
bool dos_entry_wanted(dos_listing_entry *entry, unsigned attributes) {
  if (entry->attributes & dos_attr_label) return false;
  if (entry->attributes & (dos_attr_hidden | dos_attr_system) & ~attributes) return false;
  if (entry->kind == dos_kind_unknown) {
    dos_directory *directory = dos_search.directory;
    entry->kind = directory->volume->medium->entry_kind(
        directory, dos_listing_entry_of(dos_search.listing, *entry));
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

// Closes the directory kept, if any.
void dos_close_kept() {
  if (dos_search.drive == nullptr) return;
  dos_search.directory->volume->medium->close_directory(dos_search.directory);
  dos_search.drive = nullptr;
  dos_search.directory = nullptr;
}

// Lets go of the searches set aside from the index first on.
void dos_close_aside(size_t first) {
  while (dos_search.aside.size() > first) dos_search.aside.pop_back();
}

// The search under way, when it asks for directories and has matches left,
// goes aside with its directory; the search state is then empty.
void dos_set_aside() {
  if (!dos_search.nests || dos_search.drive == nullptr) return;
  dos_search.aside.push_back({dos_search.id, dos_search.drive,
                              std::move(dos_search.directory_text),
                              std::unique_ptr<dos_directory, dos_directory_closer>(
                                  dos_search.directory),
                              std::move(dos_search.listing), std::move(dos_search.matches),
                              dos_search.last_yielded, dos_search.turn,
                              std::move(dos_search.asked)});
  dos_search.drive = nullptr;
  dos_search.directory = nullptr;
  dos_search.directory_text.clear();
  dos_search.listing = dos_listing();
  dos_search.matches.clear();
  dos_search.asked.clear();
  dos_forget_search();
}

// Takes up the search set aside under id: the one under way ends, and so
// does every search set aside after it. Non-zero when there is none.
int dos_take_up(uint64_t id) {
  size_t at = dos_search.aside.size();
  while (at > 0 && dos_search.aside[at - 1].id != id) --at;
  if (at == 0) return -1;
  dos_forget_search();
  dos_close_kept();
  dos_search_frame frame = std::move(dos_search.aside[at - 1]);
  dos_close_aside(at);
  dos_search.aside.pop_back();
  dos_search.id = frame.id;
  dos_search.nests = true;
  dos_search.drive = frame.drive;
  dos_search.directory_text = std::move(frame.directory_text);
  dos_search.directory = frame.directory.release();
  dos_search.listing = std::move(frame.listing);
  dos_search.matches = std::move(frame.matches);
  dos_search.last_yielded = frame.last_yielded;
  dos_search.turn = frame.turn;
  dos_search.asked = std::move(frame.asked);
  return 0;
}

int dos_fill_record(dos_find_record *record) {
  if (record->search != dos_search.id && dos_take_up(record->search) != 0) return -1;
  // Whatever is held for turns now past, or for a search at its end, is
  // closed: descriptors are held only ahead of the turn.
  dos_drop_ahead(record->next);
  if (record->next >= dos_search.matches.size()) {
    dos_search.nests = false;
    return -1;
  }
  dos_search.turn = record->next;
  dos_search.last_yielded = dos_search.matches[record->next];
  const dos_listing_entry &entry = dos_search.listing.entries[dos_search.last_yielded];
  std::string_view name = dos_listing_dos(entry);
  record->next++;
  memcpy(record->name, name.data(), name.size());
  record->name[name.size()] = '\0';
  record->attributes = static_cast<unsigned char>(
      (entry.attributes & ~dos_attr_directory) |
      (entry.kind == dos_kind_directory ? dos_attr_directory : 0));
  return 0;
}

// The subdirectory that the search for directories under way yielded
// last, when path's directory is it (the search's directory text, its DOS
// name and a separator): opened from the directory the search holds, with
// no walk from the root. 1 when path's directory is not it.
int dos_open_yielded(const dos_drive *drive, const dos_path &path, dos_directory **out,
                     dos_listing *listing) {
  const std::vector<dos_listing_entry> &entries = dos_search.listing.entries;
  if (!dos_search.nests || dos_search.drive != drive || dos_search.last_yielded >= entries.size())
    return 1;
  const std::string &text = path.directory_text, &kept = dos_search.directory_text;
  if (text.size() < kept.size() + 2 || text.compare(0, kept.size(), kept) != 0 ||
      !dos_is_separator(text.back()))
    return 1;
  const dos_listing_entry &entry = entries[dos_search.last_yielded];
  const std::string_view name(text.data() + kept.size(), text.size() - kept.size() - 1);
  if (entry.kind != dos_kind_directory || !dos_equal_ignoring_case(name, dos_listing_dos(entry)))
    return 1;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  if (medium.open_directory(directory, dos_listing_entry_of(dos_search.listing, entry), out) != 0)
    return -1;
  if (dos_read_listing(*out, listing) != 0) {
    medium.close_directory(*out);
    return -1;
  }
  return 0;
}

}  // namespace

void dos_forget_search() {
  dos_drop_ahead(SIZE_MAX);
  dos_search.cold = false;
  dos_search.ahead_end = 0;
  dos_search.next_probe = 0;
  dos_search.nests = false;
  dos_search.id = ++dos_search.last_id;  // any search still under way loses its directory
  dos_search.matches.clear();
  dos_search.asked.clear();
  dos_search.last_yielded = SIZE_MAX;
  dos_search.turn = SIZE_MAX;
}

int dos_directory_for(const dos_path &path) {
  const dos_drive *drive = dos_drive_for(path.drive);
  if (drive == nullptr) {
    dos_fail(dos_why_no_drive);
    return -1;
  }
  // The directory of a search for directories under way is its own: a
  // search started there reads it afresh.
  if (dos_search.drive == drive && path.directory_text == dos_search.directory_text &&
      !dos_search.nests)
    return 0;
  dos_directory *directory = nullptr;
  dos_listing read;
  const int below = dos_open_yielded(drive, path, &directory, &read);
  if (below < 0 || (below > 0 && dos_walk(*drive, path, &directory, &read) != 0)) return -1;
  dos_set_aside();
  dos_forget_search();
  dos_close_kept();
  dos_search.drive = drive;
  dos_search.directory = directory;
  dos_search.listing = std::move(read);
  dos_search.directory_text = path.directory_text;
  return 0;
}

void dos_search_reset() {
  dos_forget_search();
  dos_close_kept();
  dos_close_aside(0);
  dos_search.directory_text.clear();
  dos_search.listing = dos_listing();
}

int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record) {
  record->search = 0;
  record->name[0] = '\0';
  record->attributes = 0;
  dos_path path;
  if (dos_parse_path(spec, dos_path_max, &path) != 0) return dos_find_unreadable;
  if (path.last.empty() || dos_starts_with_reference(path.last)) return dos_find_none;
  if (dos_directory_for(path) != 0) return dos_find_unreadable;

  dos_forget_search();
  dos_search.nests = (attributes & dos_attr_directory) != 0;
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
  return dos_fill_record(record) == 0 ? 0 : dos_find_none;
}

int dos_find_next(dos_find_record *record) { return dos_fill_record(record); }

int dos_find_searched_identity(const dos_find_record *record, dos_identity *identity) {
  if (record->search != dos_search.id || dos_search.drive == nullptr) return -1;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  dos_reach reach = dos_reach_own;
  return medium.identify != nullptr ? medium.identify(directory, nullptr, identity, &reach) : -1;
}

int dos_find_subdirectory(const dos_find_record *record, dos_reach *reach, dos_identity *identity) {
  if (record->search != dos_search.id || dos_search.drive == nullptr ||
      dos_search.last_yielded >= dos_search.listing.entries.size())
    return -1;
  const dos_listing_entry &entry = dos_search.listing.entries[dos_search.last_yielded];
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  if (entry.kind != dos_kind_directory || medium.identify == nullptr) return -1;
  const dos_entry given = dos_listing_entry_of(dos_search.listing, entry);
  if (medium.identify(directory, &given, identity, reach) != 0) return -1;
  if (*reach == dos_reach_own && !dos_search.asked.insert(*identity).second)
    *reach = dos_reach_again;
  return 0;
}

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
  const std::vector<dos_listing_entry> &entries = dos_search.listing.entries;
  if (dos_search.last_yielded < entries.size() &&
      dos_listing_dos(entries[dos_search.last_yielded]) == last)
    return &entries[dos_search.last_yielded];
  return dos_listing_lookup(dos_search.listing, last);
}
