// The containers the mount pipeline unwraps, each knowing its own by a
// magic number (qcow2's at the start, VHD's in the footer at the end): a
// new kind of container is one row here.

#include "dos/sources/disk_container.h"

#include "dos/sources/qcow2_source.h"
#include "dos/sources/vhd_source.h"

namespace {

const struct {
  int (*open)(dos_source *raw, dos_source **disk);
} disk_containers[] = {
    {.open = qcow2_source_open},
    {.open = vhd_source_open},
};

}  // namespace

int disk_container_open(dos_source *raw, dos_source **disk) {
  for (const auto &container : disk_containers) {
    const int said = container.open(raw, disk);
    if (said != dos_probe_declined) return said;
  }
  return dos_probe_declined;
}
