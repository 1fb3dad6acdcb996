// What only test builds may do to the layer: add media, mount volumes
// made in memory, and start again from a fresh state. Linked from the
// tarnix_testing library, never into tarnix.
#ifndef TARNIX_DOS_TESTING_DOS_TEST_HOOKS_H_
#define TARNIX_DOS_TESTING_DOS_TEST_HOOKS_H_

#include "dos/dos_host.h"

// A medium asked after the known ones, for trees a test describes. 0, or
// non-zero when no more can be added.
int dos_register_medium(const dos_medium *medium);

// Makes letter the volume given, as dos_mount does for a path, before
// anything is searched; the volume stays the caller's. 0, or non-zero for
// no letter or once drives are settled.
int dos_mount_volume(char letter, dos_volume *volume);

// Closes what the layer opened and made, and puts a fresh state in place
// of the old, so that the next test starts as a run does; the media
// registered stay. host_root, when not null, stands for the host's root
// that drive C: is unless mounted; the caller keeps it.
void dos_reset(dos_volume *host_root = nullptr);

#endif  // TARNIX_DOS_TESTING_DOS_TEST_HOOKS_H_
