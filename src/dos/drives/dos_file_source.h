// A file on a drive already given, as a byte source, so that a medium can
// read a volume from it: a disk image in an archive, an archive on a
// disc. Internal to the layer.
#ifndef TARNIX_DOS_DRIVES_DOS_FILE_SOURCE_H_
#define TARNIX_DOS_DRIVES_DOS_FILE_SOURCE_H_

#include <cstddef>

#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/names/dos_path.h"

// A file its medium can read at any place is read there; else it is read
// whole into memory once, when the source is made, if the layer's budget
// (dos_held_max) has room for it or another source of the file holds it
// already; else it is read in order, from its start again whenever a read
// goes back.

// dos_file_source_open's status for a path that names no file, and for a
// file that opened and could not be read (why is then the innermost
// reader's reason: a damaged chain, a cut image).
constexpr int dos_file_source_missing = 1;
constexpr int dos_file_source_unread = 2;

// Opens the file path names on drive (walked from its root) as a source:
// 0; dos_file_source_missing when no such file is there;
// dos_file_source_unread; or -1. Not 0, the reason is in why.
int dos_file_source_open(const dos_drive &drive, const dos_path &path, dos_source **source,
                         char *why, size_t why_size);

// The same for the file entry names in directory, on drive at path (which
// names the file, for the files beside it): the source takes directory,
// and closes it with itself, or at once when it fails. *held, when asked,
// is the bytes it took of the budget.
int dos_file_source_open_entry(const dos_drive &drive, const dos_path &path,
                               dos_directory *directory, const dos_entry &entry,
                               dos_source **source, size_t *held, char *why, size_t why_size);

#endif  // TARNIX_DOS_DRIVES_DOS_FILE_SOURCE_H_
