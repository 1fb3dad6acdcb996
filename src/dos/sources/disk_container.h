// Disk images inside a container file: a dynamic VHD or a qcow2 image, as
// the disk they hold (disk_container.cc).
#ifndef TARNIX_DOS_SOURCES_DISK_CONTAINER_H_
#define TARNIX_DOS_SOURCES_DISK_CONTAINER_H_

#include "dos/dos_host.h"

// Whether raw is a container: dos_probe_accepted with the disk inside in
// *disk, which then owns raw; dos_probe_declined when it is no container
// (a fixed VHD is not one: its disk is raw's first bytes as they are);
// dos_probe_refused, what was found told by dos_refuse, for a container
// that cannot be read. raw stays the caller's unless accepted.
int disk_container_open(dos_source *raw, dos_source **disk);

#endif  // TARNIX_DOS_SOURCES_DISK_CONTAINER_H_
