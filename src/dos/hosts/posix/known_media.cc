// The host's own medium, its directories, which dos_mount asks for a path
// before opening it as a file; and the host's drives without -m.

#include "dos/dos_host.h"
#include "dos/hosts/posix/posix_host.h"

const dos_medium *const dos_host_media[] = {&posix_medium, nullptr};

// Drive C: is the host's root unless -m gives it; the host's paths have no
// drive letters.
const char *dos_host_drive_root(int index) { return index == 'C' - 'A' ? "/" : nullptr; }

const bool dos_host_paths_lettered = false;
