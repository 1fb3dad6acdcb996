// Walking DOS paths over a drive's medium, and reading a directory into
// the layer's listing. Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_WALK_H_
#define TARNIX_DOS_SEARCH_DOS_WALK_H_

#include <memory>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/search/dos_listing.h"
#include "dos/names/dos_path.h"

// A directory's entries, named and indexed: the listing kept from an
// earlier read while the directory's stamp says it is unchanged
// (dos_recent.h), else read afresh. *stamped, when asked, tells whether
// the medium gave the directory a stamp.
int dos_read_listing(dos_directory *directory, std::shared_ptr<const dos_listing> *listing,
                     bool *stamped = nullptr);

// A name listing does not hold: missing, or, in a directory read only in
// part, not found in what was read, for the reason the rest was not.
void dos_fail_not_listed(const dos_listing &listing);

// Where a walk met a regular file among a path's directory components:
// the directory that holds it, open and the caller's to close, the file's
// entry, and the host names of the way to that directory from the root.
struct dos_walk_stop {
  size_t component = 0;  // its index in the path's directories
  dos_directory *directory = nullptr;
  dos_entry entry{};  // its views are of listing
  std::shared_ptr<const dos_listing> listing;
  std::vector<std::string> trail;
};

// dos_walk's status when it stopped at a file, with stop given.
constexpr int dos_walk_at_file = 2;

// Walks the directory components of a path and reads the final
// directory's listing: 0 with that directory open in *out. A relative
// path starts in the working directory when drive is the current one, as
// worked out when drives were settled. With stop, a component that names
// a regular file ends the walk there, dos_walk_at_file, with *stop
// filled in; without, it names no directory.
int dos_walk(const dos_drive &drive, const dos_path &path, dos_directory **out,
             std::shared_ptr<const dos_listing> *listing, bool *stamped = nullptr,
             dos_walk_stop *stop = nullptr);

#endif  // TARNIX_DOS_SEARCH_DOS_WALK_H_
