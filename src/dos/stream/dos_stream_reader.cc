// The driver's streams where the C library makes none over a program's
// own reads (msvcrt, on Windows): a small buffered reader with the calls
// the driver reads a stream through, fread, feof, ferror and setvbuf, each
// as the C library's does for a stream opened "rb".

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "dos/stream/dos_stream.h"

struct dos_stream {
  void *cookie;
  dos_stream_read_call read;
  dos_stream_close_call close;
  char *buffer;  // setvbuf's, or own
  size_t size;
  size_t next, end;  // what buffer holds still to be given
  bool at_end, failed;
  // Taken through buffer, which cppcheck does not follow.
  // cppcheck-suppress unusedStructMember
  char own[4096];
};

dos_stream *dos_stream_make(void *cookie, dos_stream_read_call read, dos_stream_close_call close) {
  auto *stream = new dos_stream{cookie, read, close, nullptr, 0, 0, 0, false, false, {}};
  stream->buffer = stream->own;
  stream->size = sizeof stream->own;
  return stream;
}

int dos_stream_free(dos_stream *stream) {
  const int closed = stream->close(stream->cookie);
  delete stream;
  return closed == 0 ? 0 : EOF;
}

// Only before the first read, as for a C stream; _IONBF reads each request
// straight into the caller's memory.
int setvbuf(dos_stream *stream, char *buffer, int mode, size_t size) {
  if (stream->end != 0 || stream->at_end || stream->failed) return -1;
  if (mode == _IONBF) {
    stream->buffer = nullptr;
    stream->size = 0;
  } else if (buffer != nullptr && size > 0) {
    stream->buffer = buffer;
    stream->size = size;
  }
  return 0;
}

namespace {

// One read of the file into place: the count, 0 at the end or on failure,
// which it notes.
size_t dos_stream_fill(dos_stream *stream, char *place, size_t size) {
  const ssize_t n = stream->read(stream->cookie, place, size);
  if (n > 0) return static_cast<size_t>(n);
  if (n == 0)
    stream->at_end = true;
  else
    stream->failed = true;
  return 0;
}

}  // namespace

size_t fread(void *buffer, size_t size, size_t count, dos_stream *stream) {
  if (size == 0 || count == 0) return 0;
  auto *out = static_cast<char *>(buffer);
  const size_t wanted = size * count;
  size_t done = 0;
  while (done < wanted && !stream->at_end && !stream->failed) {
    if (stream->next < stream->end) {
      const size_t part = std::min(wanted - done, stream->end - stream->next);
      memcpy(out + done, stream->buffer + stream->next, part);
      stream->next += part;
      done += part;
    } else if (stream->size == 0 || wanted - done >= stream->size) {
      // What fills the buffer whole or more is read in place.
      done += dos_stream_fill(stream, out + done, wanted - done);
    } else {
      stream->next = 0;
      stream->end = dos_stream_fill(stream, stream->buffer, stream->size);
    }
  }
  return done / size;
}

int feof(dos_stream *stream) { return stream->at_end && stream->next == stream->end ? 1 : 0; }

int ferror(dos_stream *stream) { return stream->failed ? 1 : 0; }

// msvcrt's streams have no way to go without their lock.
void dos_read_alone(FILE *) {}
