// Searches over the search state (dos_state.h): the directory the last
// search looked in, its matches, and the files opened ahead of their turn.
// Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_SEARCH_H_
#define TARNIX_DOS_SEARCH_DOS_SEARCH_H_

#include <cstddef>
#include <memory>
#include <string>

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

// Whether the directory kept is the one of directory_text on drive.
bool dos_search_keeps(const dos_drive *drive, const std::string &directory_text);

// The directory kept (null when none is) and its listing (never null).
void dos_search_kept(dos_directory **directory, const dos_listing **listing);

// The search's files in turn when entry, of the listing kept, is the one
// the search yielded last; else null. The sequence's turn is that entry's
// position among the matches.
dos_sequence *dos_search_turn(const dos_listing_entry *entry);

#endif  // TARNIX_DOS_SEARCH_DOS_SEARCH_H_
