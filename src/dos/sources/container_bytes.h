// What disk container readers share besides their fields (dos_bytes.h):
// reads split at a container's units, and a probe's refusal (header only).
#ifndef TARNIX_DOS_SOURCES_CONTAINER_BYTES_H_
#define TARNIX_DOS_SOURCES_CONTAINER_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dos/dos_bytes.h"
#include "dos/dos_failure.h"
#include "dos/dos_host.h"

// A read of a container's disk split where its units (VHD blocks, qcow2
// clusters) of unit_size bytes end: read_in(unit, within, out, n) reads n
// bytes at within of one unit, 0 or non-zero. The bytes read, up to the
// disk's end, until the first unit that fails.
template <typename ReadIn>
size_t container_read_units(const dos_source *source, uint64_t offset, void *buffer, size_t size,
                            uint64_t unit_size, ReadIn read_in) {
  if (offset >= source->size) return 0;
  if (size > source->size - offset) size = static_cast<size_t>(source->size - offset);
  auto *out = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const uint64_t within = at % unit_size;
    const auto n = static_cast<size_t>(std::min<uint64_t>(unit_size - within, size - done));
    if (read_in(at / unit_size, within, out + done, n) != 0) break;
    done += n;
  }
  return done;
}

// A read of the container's disk that fails for why, which the readers
// above tell: -1.
inline int container_fail(const char *why) {
  dos_fail_medium(why);
  return -1;
}

// Reads size bytes at offset of the container's own file (raw): 0; or -1
// for what is there (a block, a table) past the file's end, unless the
// file's source said why it could not give them.
inline int container_read(dos_source *raw, uint64_t offset, void *buffer, size_t size,
                          const char *what) {
  const unsigned reasons = dos_medium_reasons();
  if (dos_read_exact(raw, offset, buffer, size) == 0) return 0;
  if (dos_medium_reasons() != reasons) return -1;
  if (offset > raw->size || size > raw->size - offset) {
    char why[64];
    snprintf(why, sizeof why, "%s past the end of the image", what);
    return container_fail(why);
  }
  return container_fail("image could not be read");
}

// A container this reader cannot read: the reason told as a medium's is
// (dos_refuse), and the probe's refusal.
inline int container_refuse(const char *reason) {
  dos_refuse(reason);
  return dos_probe_refused;
}

#endif  // TARNIX_DOS_SOURCES_CONTAINER_BYTES_H_
