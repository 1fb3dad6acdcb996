// The driver's streams as C streams over the layer's reads, where the C
// library makes them (glibc's fopencookie).

#include <stdio_ext.h>

#include <cstdio>

#include "dos/stream/dos_stream.h"

dos_stream *dos_stream_make(void *cookie, dos_stream_read_call read, dos_stream_close_call close) {
  FILE *stream = fopencookie(cookie, "rb", {read, nullptr, nullptr, close});
  // One thread reads each stream: without the lock each fread, feof and
  // ferror takes, a large file's reading costs a tenth less.
  if (stream != nullptr) __fsetlocking(stream, FSETLOCKING_BYCALLER);
  return stream;
}

int dos_stream_free(dos_stream *stream) { return fclose(stream); }

void dos_read_alone(FILE *stream) { __fsetlocking(stream, FSETLOCKING_BYCALLER); }
