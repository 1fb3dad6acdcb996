// Walking DOS paths over a drive's medium, and reading a directory into
// the layer's listing. Internal to the layer.
#ifndef TARNIX_DOS_DOS_WALK_H_
#define TARNIX_DOS_DOS_WALK_H_

#include "dos_drives.h"
#include "dos_host.h"
#include "dos_listing.h"
#include "dos_path.h"

// Reads a directory's entries, names them and indexes them.
int dos_read_listing(dos_directory *directory, dos_listing *listing);

// Walks the directory components of a path and reads the final
// directory's listing: 0 with that directory open in *out.
int dos_walk(const dos_drive &drive, const dos_path &path, dos_directory **out,
             dos_listing *listing);

#endif  // TARNIX_DOS_DOS_WALK_H_
