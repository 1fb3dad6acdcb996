// Fields as formats store them, little- and big-endian, and whole reads
// from a byte source: the one reader every format, container and medium
// uses.
#ifndef TARNIX_DOS_DOS_BYTES_H_
#define TARNIX_DOS_DOS_BYTES_H_

#include <cstddef>
#include <cstdint>

#include "dos/dos_host.h"

inline uint16_t dos_le16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t dos_le32(const unsigned char *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t dos_le64(const unsigned char *p) {
  return uint64_t{dos_le32(p)} | uint64_t{dos_le32(p + 4)} << 32;
}
inline uint16_t dos_be16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t dos_be32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint64_t dos_be64(const unsigned char *p) {
  return uint64_t{dos_be32(p)} << 32 | dos_be32(p + 4);
}

// Reads exactly size bytes at offset: 0, or -1 when the source holds
// fewer there or fails.
inline int dos_read_exact(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  if (offset > source->size || size > source->size - offset) return -1;
  return source->calls->read_at(source, offset, buffer, size) == size ? 0 : -1;
}

#endif  // TARNIX_DOS_DOS_BYTES_H_
