// The media dos_mount knows, in the order it asks them: a host directory
// first, then the media that read a volume from a host file.

#include "dos/dos_host.h"
#include "dos/media/fat_medium.h"
#include "dos/media/iso_medium.h"
#include "dos/hosts/posix/posix_host.h"
#include "dos/media/zip_medium.h"

const dos_medium *const dos_known_media[] = {&posix_medium, &fat_medium, &zip_medium,
                                               &iso_medium, nullptr};

// Drive C: is the host's root unless -m gives it; the host's paths have no
// drive letters.
const char *dos_host_drive_root(int index) { return index == 'C' - 'A' ? "/" : nullptr; }

const bool dos_host_paths_lettered = false;
