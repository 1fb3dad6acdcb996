// A dynamic VHD (Virtual PC, Virtual Server, 86Box, qemu's vpc) as the
// disk it holds (vhd_source.cc).
#ifndef TARNIX_DOS_SOURCES_VHD_SOURCE_H_
#define TARNIX_DOS_SOURCES_VHD_SOURCE_H_

#include <cstddef>

#include "dos/dos_host.h"

// As disk_container_open, for VHD alone: a fixed VHD is declined, being a
// raw disk already; a differencing one is refused.
int vhd_source_open(dos_source *raw, dos_source **disk);

#endif  // TARNIX_DOS_SOURCES_VHD_SOURCE_H_
