// A qcow2 image (qemu), version 2 or 3, as the disk it holds
// (qcow2_source.cc).
#ifndef TARNIX_DOS_SOURCES_QCOW2_SOURCE_H_
#define TARNIX_DOS_SOURCES_QCOW2_SOURCE_H_

#include <cstddef>

#include "dos/dos_host.h"

// As disk_container_open, for qcow2 alone.
int qcow2_source_open(dos_source *raw, dos_source **disk);

#endif  // TARNIX_DOS_SOURCES_QCOW2_SOURCE_H_
