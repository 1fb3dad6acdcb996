// A host file or block device as a byte source (host_source.cc).
#ifndef TARNIX_DOS_HOSTS_HOST_SOURCE_H_
#define TARNIX_DOS_HOSTS_HOST_SOURCE_H_

#include <cstddef>

#include "dos/dos_host.h"

// Opens the regular file or block device at path read-only, never changing
// its access time where the host allows: dos_probe_accepted with the
// source in *source; dos_probe_declined when path is neither (or is
// missing); dos_probe_refused with the host's reason when it cannot be
// opened or sized.
int host_source_open(const char *path, dos_source **source, char *why, size_t why_size);

#endif  // TARNIX_DOS_HOSTS_HOST_SOURCE_H_
