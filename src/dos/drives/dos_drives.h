// The drive table and the current drive (held in dos_state.h):
// settling and looking up drives. Internal to the layer.
#ifndef TARNIX_DOS_DRIVES_DOS_DRIVES_H_
#define TARNIX_DOS_DRIVES_DOS_DRIVES_H_

#include <cstddef>

#include "dos/dos_state.h"

// A letter's index in the drive table (0 for A:), or -1 for no letter.
int dos_index_of(char letter);

// The directory at path as a volume, by the host's medium or one a test
// build added: dos_probe_result, the last refusal's reason in why.
int dos_open_directory_path(const char *path, dos_volume **volume, char *why, size_t why_size);

// Makes drive C: unless it was given, and works out the current drive,
// once.
void dos_settle_drives();

// Works out the current drive afresh.
void dos_locate_current();

// The drive a letter names (0: the current drive), settling drives first;
// null when the letter names nothing.
const dos_drive *dos_drive_for(char letter);

// Records why a letter (0: the current drive) names nothing: no drive, or
// one that could not be mounted.
void dos_fail_drive(char letter);

#endif  // TARNIX_DOS_DRIVES_DOS_DRIVES_H_
