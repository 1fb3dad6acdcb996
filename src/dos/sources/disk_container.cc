// Each kind of container is asked in turn; each knows its own by a magic
// number, qcow2's at the start, VHD's in the footer at the end.

#include "dos/sources/disk_container.h"

#include "dos/sources/qcow2_source.h"
#include "dos/sources/vhd_source.h"

int disk_container_open(dos_source *raw, dos_source **disk, char *why, size_t why_size) {
  const int qcow2 = qcow2_source_open(raw, disk, why, why_size);
  if (qcow2 != dos_probe_declined) return qcow2;
  return vhd_source_open(raw, disk, why, why_size);
}
