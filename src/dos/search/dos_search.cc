// Searches: find first and next over the directory kept from the last
// walk, with the DOS rules for which entries a pattern and a mask let
// through, and look-ups of what a search found.

#include "ascii.h"
#include "dos/search/dos_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/drives/dos_drives.h"
#include "dos/dos_failure.h"
#include "dos/names/dos_names.h"
#include "dos/drives/dos_inner.h"
#include "dos/search/dos_walk.h"

namespace {

// The layer's search state, by the name this file uses.
dos_search_state &dos_search = dos_layer.search;

// The kind a match of the search at position is known to be.
unsigned char dos_match_kind(size_t position) { return dos_search.match_kinds[position]; }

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
  dos_search.aside.push_back({dos_search.files.id, dos_search.drive,
                              std::move(dos_search.directory_text),
                              std::unique_ptr<dos_directory, dos_directory_closer>(
                                  dos_search.directory),
                              std::move(dos_search.listing), dos_search.stamped,
                              std::move(dos_search.matches), std::move(dos_search.match_kinds),
                              dos_search.last_yielded, dos_search.files.turn,
                              std::move(dos_search.asked), std::move(dos_search.media)});
  dos_search.drive = nullptr;
  dos_search.directory = nullptr;
  dos_search.directory_text.clear();
  dos_search.listing = dos_listing_empty();
  dos_search.stamped = false;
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
  dos_search.nests = true;
  dos_search.drive = frame.drive;
  dos_search.directory_text = std::move(frame.directory_text);
  dos_search.directory = frame.directory.release();
  dos_search.listing = std::move(frame.listing);
  dos_search.stamped = frame.stamped;
  dos_search.matches = std::move(frame.matches);
  dos_search.match_kinds = std::move(frame.match_kinds);
  dos_search.last_yielded = frame.last_yielded;
  dos_search.asked = std::move(frame.asked);
  dos_search.media = std::move(frame.media);
  dos_search.files.id = frame.id;
  dos_search.files.turn = frame.turn;
  dos_search.files.count = dos_search.matches.size();
  dos_search.files.open_at = dos_open_match;
  return 0;
}

// The search's medium match at position, or null when that match is none.
const dos_medium_match *dos_medium_at(size_t position) {
  const std::vector<dos_medium_match> &media = dos_search.media;
  auto found = std::lower_bound(
      media.begin(), media.end(), position,
      [](const dos_medium_match &match, size_t at) { return match.position < at; });
  return found != media.end() && found->position == position ? &*found : nullptr;
}

// A directory's identity as the layer tells it: an image's media number
// their directories from zero, so the volume's serial tells images apart.
void dos_qualify(const dos_volume *volume, dos_identity *identity) {
  if (volume->source != nullptr) identity->volume ^= (uint64_t{1} << 62) | (volume->serial << 32);
}

int dos_fill_record(dos_find_record *record) {
  if (record->search != dos_search.files.id && dos_take_up(record->search) != 0) return -1;
  // Whatever is held for turns now past, or for a search at its end, is
  // closed: descriptors are held only ahead of the turn.
  dos_drop_ahead(&dos_search.files, record->next);
  if (record->next >= dos_search.matches.size()) {
    dos_search.nests = false;
    return -1;
  }
  dos_search.files.turn = record->next;
  dos_search.last_yielded = dos_search.matches[record->next];
  const dos_listing_entry &entry = dos_search.listing->entries[dos_search.last_yielded];
  std::string_view name = dos_listing_dos(entry);
  const unsigned char kind = dos_search.match_kinds[record->next];
  record->next++;
  memcpy(record->name, name.data(), name.size());
  record->name[name.size()] = '\0';
  record->attributes = static_cast<unsigned char>(
      (entry.attributes & ~(dos_attr_directory | dos_attr_medium)) |
      (kind == dos_kind_directory ? dos_attr_directory : 0));
  if (!dos_search.media.empty() && dos_medium_at(record->next - 1) != nullptr)
    record->attributes |= dos_attr_directory | dos_attr_medium;
  return 0;
}

// The entry the search under way yielded last, as it learnt it, when that
// is a directory: 0, else non-zero.
int dos_yielded_directory(dos_entry *given) {
  const size_t turn = dos_search.files.turn;
  if (dos_search.last_yielded >= dos_search.listing->entries.size() ||
      turn >= dos_search.matches.size() || dos_match_kind(turn) != dos_kind_directory)
    return -1;
  *given = dos_match_entry(turn);
  return 0;
}

// The subdirectory that the search for directories under way yielded
// last, when path's directory is it (the search's directory text, its DOS
// name and a separator): opened from the directory the search holds, with
// no walk from the root. 1 when path's directory is not it. Its listing
// is the one of the directory opened (kept under that directory's own
// stamp), never one found by name.
int dos_open_yielded(const dos_drive *drive, const dos_path &path, dos_directory **out,
                     std::shared_ptr<const dos_listing> *listing, bool *stamped) {
  const std::vector<dos_listing_entry> &entries = dos_search.listing->entries;
  if (!dos_search.nests || dos_search.drive != drive) return 1;
  const std::string &text = path.directory_text, &kept = dos_search.directory_text;
  if (text.size() < kept.size() + 2 || text.compare(0, kept.size(), kept) != 0 ||
      !dos_is_separator(text.back()))
    return 1;
  const std::string_view name(text.data() + kept.size(), text.size() - kept.size() - 1);
  dos_entry given{};
  if (dos_yielded_directory(&given) != 0 ||
      !ascii_equal_ignoring_case(name, dos_listing_dos(entries[dos_search.last_yielded])))
    return 1;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  if (medium.open_directory(directory, given, out) != 0) return -1;
  if (dos_read_listing(*out, listing, stamped) != 0) {
    medium.close_directory(*out);
    return -1;
  }
  return 0;
}

// Which of the search's file matches are files a medium reads, or takes
// for its own: each not already known to be plain is mounted (and kept,
// for the walk that goes into it next).
void dos_find_media_among(const dos_path &path) {
  const dos_drive *drive = dos_drive_for(path.drive);
  const dos_listing *listing = dos_search.listing.get();
  const int depth = dos_volume_depth(dos_search.directory->volume);
  dos_path named = path;
  for (size_t position = 0; position < dos_search.matches.size(); ++position) {
    const uint32_t index = dos_search.matches[position];
    if (dos_search.match_kinds[position] != dos_kind_file) continue;
    dos_identity identity{};
    std::string unread;
    const unsigned char verdict = dos_sniff_verdict(listing, index, &identity, &unread);
    if (verdict == dos_verdict_plain) continue;
    if (verdict == dos_verdict_medium && depth >= dos_depth_max) unread = dos_too_deep;
    if (verdict == dos_verdict_unknown) {
      named.last = std::string(dos_listing_dos(listing->entries[index]));
      char why[160] = "";
      const int answer = dos_inner_probe(*drive, named, &identity, why, sizeof why);
      if (answer == dos_inner_plain) continue;
      if (answer == dos_inner_unread) unread = why;
    }
    dos_search.media.push_back({position, identity, std::move(unread)});
  }
}

}  // namespace

void dos_forget_search() {
  dos_forget_sequence(&dos_search.files);
  dos_search.files.id = ++dos_search.last_id;  // any search still under way loses its directory
  dos_search.nests = false;
  dos_search.matches.clear();
  dos_search.match_kinds.clear();
  dos_search.asked.clear();
  dos_search.media.clear();
  dos_search.last_yielded = SIZE_MAX;
}

int dos_directory_for(const dos_path &path, bool fresh) {
  const dos_drive *drive = dos_drive_for(path.drive);
  if (drive == nullptr) {
    dos_fail_drive(path.drive);
    return -1;
  }
  // The directory of a search for directories under way is its own: a
  // search started there reads it afresh.
  std::shared_ptr<const dos_listing> read;
  if (dos_search.drive == drive && path.directory_text == dos_search.directory_text &&
      !dos_search.nests) {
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
  const int below = dos_open_yielded(drive, path, &directory, &read, &stamped);
  const dos_drive *reached = nullptr;
  if (below < 0 ||
      (below > 0 && dos_walk_through(*drive, path, &directory, &read, &stamped, &reached) != 0))
    return -1;
  dos_set_aside();
  dos_forget_search();
  dos_close_kept();
  dos_search.drive = drive;
  dos_search.directory = directory;
  dos_search.listing = std::move(read);
  dos_search.stamped = stamped;
  dos_search.directory_text = path.directory_text;
  return 0;
}

int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record) {
  record->search = 0;
  record->name[0] = '\0';
  record->attributes = 0;
  dos_path path;
  if (dos_parse_path(spec, dos_path_max, &path) != 0) return dos_find_unreadable;
  if (path.last.empty() || dos_starts_with_reference(path.last)) return dos_find_none;
  if (dos_directory_for(path, true) != 0) return dos_find_unreadable;

  dos_forget_search();
  dos_search.nests = (attributes & dos_attr_directory) != 0;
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
  if ((attributes & dos_find_media) && (attributes & dos_attr_directory) && dos_layer.sniff.on)
    dos_find_media_among(path);
  dos_search.files.count = kept;
  dos_search.files.open_at = dos_open_match;
  record->search = dos_search.files.id;
  record->next = 0;
  return dos_fill_record(record) == 0 ? 0 : dos_find_none;
}

int dos_find_next(dos_find_record *record) { return dos_fill_record(record); }

int dos_find_searched_identity(const dos_find_record *record, dos_identity *identity) {
  if (record->search != dos_search.files.id || dos_search.drive == nullptr) return -1;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  dos_reach reach = dos_reach_own;
  if (medium.identify_directory == nullptr ||
      medium.identify_directory(directory, nullptr, identity, &reach) != 0)
    return -1;
  dos_qualify(directory->volume, identity);
  return 0;
}

int dos_find_damage(const dos_find_record *record, char *text, size_t size) {
  if (record->search != dos_search.files.id || dos_search.listing->damaged.empty()) return -1;
  dos_copy_text(text, size, dos_search.listing->damaged.c_str());
  return 0;
}

int dos_find_subdirectory(const dos_find_record *record, dos_reach *reach, dos_identity *identity) {
  dos_entry given{};
  if (record->search != dos_search.files.id || dos_search.drive == nullptr) return -1;
  // A file a medium reads is told by its bytes, never as a second way to
  // another: copies of one archive are each listed.
  if (const dos_medium_match *match = dos_medium_at(dos_search.files.turn); match != nullptr) {
    *identity = match->identity;
    *reach = match->unread.empty() ? dos_reach_own : dos_reach_unread;
    if (!match->unread.empty()) dos_fail_medium(match->unread.c_str());
    return 0;
  }
  if (dos_yielded_directory(&given) != 0) return -1;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  if (medium.identify_directory == nullptr ||
      medium.identify_directory(directory, &given, identity, reach) != 0)
    return -1;
  dos_qualify(directory->volume, identity);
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

int dos_find_long_name(const dos_find_record *record, const char **name) {
  const dos_listing &listing = *dos_search.listing;
  if (record->search != dos_search.files.id || dos_search.drive == nullptr ||
      dos_search.last_yielded >= listing.entries.size())
    return -1;
  const dos_listing_entry &entry = listing.entries[dos_search.last_yielded];
  // A disc's further names are its long ones, the Rock Ridge name first;
  // elsewhere the host name is.
  const std::string_view others = dos_listing_others(listing, entry);
  const std::string_view shown = others.empty() ? dos_listing_host(listing, entry)
                                                : others.substr(0, others.find('\0'));
  // Trailing dots are no part of a name (dos_assign_names).
  std::string_view stem = shown;
  while (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
  if (ascii_equal_ignoring_case(stem, dos_listing_dos(entry))) return 1;
  // Both are followed by a NUL in the listing's names.
  *name = shown.data();
  return 0;
}
