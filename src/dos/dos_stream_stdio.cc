// The driver's streams as C streams over the layer's reads, where the C
// library makes them (glibc's fopencookie).

#include <cstdio>

#include "dos_stream.h"

dos_stream *dos_stream_make(void *cookie, dos_stream_read_call read, dos_stream_close_call close) {
  return fopencookie(cookie, "rb", {read, nullptr, nullptr, close});
}

int dos_stream_free(dos_stream *stream) { return fclose(stream); }
