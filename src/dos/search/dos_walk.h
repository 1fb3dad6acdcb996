// Walking DOS paths over a drive's medium, and reading a directory into
// the layer's listing. Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_WALK_H_
#define TARNIX_DOS_SEARCH_DOS_WALK_H_

#include <memory>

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

// Walks the directory components of a path and reads the final
// directory's listing: 0 with that directory open in *out. A relative
// path starts in the working directory when drive is the current one, as
// worked out when drives were settled.
int dos_walk(const dos_drive &drive, const dos_path &path, dos_directory **out,
             std::shared_ptr<const dos_listing> *listing, bool *stamped = nullptr);

#endif  // TARNIX_DOS_SEARCH_DOS_WALK_H_
