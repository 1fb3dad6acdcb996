// Searches over the search state (dos_state.h): the directory the last
// search looked in, its matches, and the files opened ahead of their turn.
// Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_SEARCH_H_
#define TARNIX_DOS_SEARCH_DOS_SEARCH_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_listing.h"
#include "dos/stream/dos_read_ahead.h"

// The longest path of a found file: its search's directory and a DOS name.
constexpr size_t dos_open_max = dos_path_max + dos_name_max;

// A match's entry as the medium gave it, with the kind the search learnt.
dos_entry dos_match_entry(size_t position);

// Ends the search under way: its files held ahead are closed and its
// records yield nothing more. The directory stays kept.
void dos_forget_search();

// Makes the directory of path the one kept, walking to it unless it is
// kept already, and then, when fresh (a search starts) and its medium
// gave it a stamp, reading it again if it changed: 0, or non-zero when it
// cannot be read.
int dos_directory_for(const dos_path &path, bool fresh = false);

// The entry a path names when its directory is the one kept, or null.
const dos_listing_entry *dos_lookup_in_search(const char *text);

// Asked for each file opened, so defined here, where the call folds away.

// Whether the directory kept is the one of directory_text on drive.
inline bool dos_search_keeps(const dos_drive *drive, const std::string &directory_text) {
  return dos_layer.search.drive == drive && directory_text == dos_layer.search.directory_text;
}

// The directory kept (null when none is) and its listing (never null).
inline void dos_search_kept(dos_directory **directory, const dos_listing **listing) {
  if (directory != nullptr) *directory = dos_layer.search.directory;
  *listing = dos_layer.search.listing.get();
}

// The search's files in turn when entry, of the listing kept, is the one
// the search yielded last; else null. The sequence's turn is that entry's
// position among the matches.
inline dos_sequence *dos_search_turn(const dos_listing_entry *entry) {
  const dos_search_state &search = dos_layer.search;
  const std::vector<dos_listing_entry> &entries = search.listing->entries;
  return search.last_yielded < entries.size() && entry == entries.data() + search.last_yielded
             ? &dos_layer.search.files
             : nullptr;
}

#endif  // TARNIX_DOS_SEARCH_DOS_SEARCH_H_
