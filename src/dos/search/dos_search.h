// The search state: the directory the last search looked in, its matches,
// and the files opened ahead of their turn. Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_SEARCH_H_
#define TARNIX_DOS_SEARCH_DOS_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dos/dos_drives.h"
#include "dos/dos_host.h"
#include "dos/search/dos_listing.h"
#include "dos/names/dos_path.h"
#include "dos/stream/dos_stream.h"

// The longest path of a found file: its search's directory and a DOS name.
constexpr size_t dos_open_max = dos_path_max + dos_name_max;

// The identities of the subdirectories a search was asked about, for
// telling a second entry for one of them.
struct dos_identity_hash {
  size_t operator()(const dos_identity &identity) const {
    return std::hash<uint64_t>()(identity.volume * 0x9E3779B97F4A7C15u ^ identity.node);
  }
};
struct dos_identity_equal {
  bool operator()(const dos_identity &a, const dos_identity &b) const {
    return a.volume == b.volume && a.node == b.node;
  }
};
using dos_identity_set = std::unordered_set<dos_identity, dos_identity_hash, dos_identity_equal>;

// Closes a directory set aside when its search is let go of: taken up,
// ended by one set aside before it, or still aside when the run ends.
struct dos_directory_closer {
  void operator()(dos_directory *directory) const {
    directory->volume->medium->close_directory(directory);
  }
};

// A search for directories set aside, with the directory it looks in,
// while the searches started after it run (dos.h), and taken up again
// where it stopped. Its files held ahead are closed when it goes aside:
// reading ahead serves the search under way alone, and one taken up reads
// ahead afresh once a file of it has to wait.
struct dos_search_frame {
  uint64_t id;
  const dos_drive *drive;
  std::string directory_text;
  std::unique_ptr<dos_directory, dos_directory_closer> directory;
  std::shared_ptr<const dos_listing> listing;
  bool stamped;
  std::vector<uint32_t> matches;
  std::vector<unsigned char> match_kinds;
  size_t last_yielded, turn;
  dos_identity_set asked;
};

// The directory the last search looked in, kept so that opening what it
// found needs no second walk and no second read.
struct dos_search_state {
  uint64_t last_id = 0;  // the last search id given: each search has its own
  // The search under way asks for directories and has matches left: it is
  // set aside, not ended, when another starts or its directory is left.
  bool nests = false;
  const dos_drive *drive = nullptr;  // null: nothing kept
  std::string directory_text;
  dos_directory *directory = nullptr;
  // Never null; shared with the recent listings (dos_recent.h), so never
  // changed: what a search learns of its entries is kept beside it.
  std::shared_ptr<const dos_listing> listing = dos_listing_empty();
  bool stamped = false;  // the listing was read under a stamp of its directory
  std::vector<uint32_t> matches;  // indices into listing->entries
  // The kind of each match: the listing's, or the one its medium told for
  // an entry listed as dos_kind_unknown, asked afresh by each search.
  std::vector<unsigned char> match_kinds;
  dos_identity_set asked;  // of the subdirectories it was asked about
  size_t last_yielded = SIZE_MAX;  // the entry the search handed out last
  // The matches as files opened in turn: the turn is the position in
  // matches of the entry handed out last; its id is the search's.
  dos_sequence files;
  // Searches set aside, the latest last: at most one for each directory
  // on the way down a walk.
  std::vector<dos_search_frame> aside;
};

extern dos_search_state dos_search;

// The kind a match of the search at position is known to be.
inline unsigned char dos_match_kind(size_t position) { return dos_search.match_kinds[position]; }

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

// Closes and forgets everything the search state holds (dos_reset).
void dos_search_reset();

#endif  // TARNIX_DOS_SEARCH_DOS_SEARCH_H_
