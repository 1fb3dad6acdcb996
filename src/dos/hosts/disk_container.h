// Disk images kept in a container file (disk_container.cc): the disk a
// container holds, as a byte source the FAT medium reads like any image.
#ifndef TARNIX_DOS_HOSTS_DISK_CONTAINER_H_
#define TARNIX_DOS_HOSTS_DISK_CONTAINER_H_

#include <cstddef>

#include "dos/dos_host.h"

// dos_probe_accepted with the disk inside in *disk, which then owns raw;
// dos_probe_declined when raw is no container (raw stays the caller's);
// dos_probe_refused when it is one that cannot be read, why saying so.
int disk_container_open(dos_source *raw, dos_source **disk, char *why, size_t why_size);

#endif  // TARNIX_DOS_HOSTS_DISK_CONTAINER_H_
