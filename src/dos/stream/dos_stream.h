// The driver's streams over the layer's open files. Internal to the layer.
#ifndef TARNIX_DOS_STREAM_DOS_STREAM_H_
#define TARNIX_DOS_STREAM_DOS_STREAM_H_

#include <sys/types.h>

#include <cstddef>

#include "dos/dos.h"

// The driver's stream over an open file's reads (dos_stream_stdio.cc, or
// dos_stream_reader.cc where the C library makes no such streams): read
// is called with the stream's buffer and gives the count, 0 at the end,
// -1 on failure; close is called once, when the stream is freed. Null
// when it cannot be made, with errno set.
using dos_stream_read_call = ssize_t (*)(void *cookie, char *buffer, size_t size);
using dos_stream_close_call = int (*)(void *cookie);
dos_stream *dos_stream_make(void *cookie, dos_stream_read_call read, dos_stream_close_call close);

// Frees a stream dos_stream_make made: 0, or non-zero when its close call
// failed.
int dos_stream_free(dos_stream *stream);

#endif  // TARNIX_DOS_STREAM_DOS_STREAM_H_
