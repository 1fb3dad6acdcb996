// No container kind is read yet: every source is a plain disk image.
#include "dos/hosts/disk_container.h"

int disk_container_open(dos_source *, dos_source **, char *, size_t) {
  return dos_probe_declined;
}
