// Deflate (ZIP method 8) through zlib's raw inflate, and bzip2 (method 12)
// through libbz2: both libraries stop at their stream's own end. A build
// without libbz2 (TARNIX_ZIP_BZIP2 0: mingw-w64 has none) refuses method
// 12 before it gets here.

#if TARNIX_ZIP_BZIP2
#include <bzlib.h>
#endif
#include <zlib.h>

#include <climits>

#include "dos/codecs/zip_decode.h"

#if TARNIX_ZIP_BZIP2
const bool zip_library_has_bzip2 = true;
#else
const bool zip_library_has_bzip2 = false;
// What the calls below take of libbz2, so that its code needs no second
// form; a build without it never starts a bzip2 stream.
namespace {
struct bz_stream {
  char *next_in, *next_out;
  unsigned avail_in, avail_out;
};
constexpr int BZ_OK = 0, BZ_STREAM_END = 4;
int BZ2_bzDecompressInit(bz_stream *, int, int) { return -1; }
int BZ2_bzDecompress(bz_stream *) { return -1; }
int BZ2_bzDecompressEnd(bz_stream *) { return 0; }
}  // namespace
#endif

struct zip_library_state {
  zip_input *input;
  bool bzip2;
  bool ended;
  z_stream deflated;
  bz_stream bzipped;
};

namespace {

// Feeds the next chunk when the library has used the last: false when
// there is none.
bool zip_library_feed(zip_library_state *state, unsigned avail, unsigned char **next,
                      unsigned *count) {
  if (avail > 0) return true;
  zip_input *input = state->input;
  if (zip_input_fill(input) == 0) return false;
  *next = input->chunk;
  *count = static_cast<unsigned>(input->end);
  return true;
}

}  // namespace

int zip_library_start(zip_library_state **out, zip_input *input, int method) {
  auto *state = new zip_library_state{};
  state->input = input;
  state->bzip2 = method == 12;
  // A window of 2^15 bytes, negative for raw deflate data without zlib's
  // header and check value.
  const int started = state->bzip2 ? BZ2_bzDecompressInit(&state->bzipped, 0, 0)
                                   : inflateInit2(&state->deflated, -15);
  static_assert(BZ_OK == Z_OK, "both libraries say 0 for success");
  if (started != Z_OK) {
    delete state;
    return -1;
  }
  *out = state;
  return 0;
}

long zip_library_read(zip_library_state *state, unsigned char *out, size_t size) {
  if (state->ended || size == 0) return 0;
  const unsigned room = size > UINT_MAX ? UINT_MAX : static_cast<unsigned>(size);
  if (state->bzip2) {
    bz_stream &stream = state->bzipped;
    stream.next_out = reinterpret_cast<char *>(out);
    stream.avail_out = room;
    while (stream.avail_out == room) {
      unsigned char *next = reinterpret_cast<unsigned char *>(stream.next_in);
      unsigned count = stream.avail_in;
      if (!zip_library_feed(state, stream.avail_in, &next, &count)) return zip_decode_broken;
      stream.next_in = reinterpret_cast<char *>(next);
      stream.avail_in = count;
      const int said = BZ2_bzDecompress(&stream);
      if (said == BZ_STREAM_END) {
        state->ended = true;
        break;
      }
      if (said != BZ_OK) return zip_decode_broken;
    }
    return static_cast<long>(room - stream.avail_out);
  }
  z_stream &stream = state->deflated;
  stream.next_out = out;
  stream.avail_out = room;
  while (stream.avail_out == room) {
    // With its data all taken in, inflate may still owe the bytes of a
    // match or a stored block: only a call that gives nothing is the end.
    const bool fed = zip_library_feed(state, stream.avail_in, &stream.next_in, &stream.avail_in);
    const int said = inflate(&stream, Z_NO_FLUSH);
    if (said == Z_STREAM_END) {
      state->ended = true;
      break;
    }
    if ((said != Z_OK && said != Z_BUF_ERROR) || (!fed && stream.avail_out == room))
      return zip_decode_broken;
  }
  return static_cast<long>(room - stream.avail_out);
}

void zip_library_end(zip_library_state *state) {
  if (state->bzip2)
    BZ2_bzDecompressEnd(&state->bzipped);
  else
    inflateEnd(&state->deflated);
  delete state;
}
