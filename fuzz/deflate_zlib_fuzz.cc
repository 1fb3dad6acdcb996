// Arbitrary bytes as a raw DEFLATE stream, decoded by deflate64.h in plain
// mode and by zlib's raw inflate, each fed its input and its output room
// in pieces of sizes drawn from the first two bytes: both end the stream,
// or both refuse it (zlib's "needs more input" at the input's end counts
// as a refusal, as it does for a reader whose stream has no more bytes);
// the bytes made are the same, and where the stream ends the decoder has
// taken no less input than zlib. At the bound of the output both are
// given the rest of the input with no room: they agree whether the stream
// ends there, but one may have met a fault the other meets only when
// given room (zlib goes on decoding a match that has no room yet). A
// stream that ends is decoded again with room for its bytes alone, and
// ends.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dos/codecs/deflate64.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

constexpr size_t bound = 1 << 17;

enum verdict : int { verdict_done, verdict_refused, verdict_full };

// A run's end: its verdict, the bytes made into out, the input taken.
struct run_result {
  int verdict;
  size_t made;
  size_t used;
};

// Sizes of pieces, from a seed: mostly small, now and then none at all or
// large, so that pieces end inside every kind of unit.
struct piece_sizes {
  uint32_t state;
  size_t next(bool may_be_zero) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    switch (r & 7) {
      case 0: return may_be_zero ? 0 : 1;
      case 1:
      case 2: return 1 + (r >> 3) % 4;
      case 3:
      case 4: return 1 + (r >> 3) % 300;
      case 5: return 1 + (r >> 3) % 5000;
      default: return 1 + (r >> 3) % 70000;
    }
  }
};

// Every call takes input or makes output, or is one of a few in a row that
// are given no room: a run that stops moving on is a fault.
void check_moving(size_t *idle_calls, bool moved) {
  *idle_calls = moved ? 0 : *idle_calls + 1;
  check(*idle_calls < 64);
}

// Decodes in into out, no more than cap bytes; at the cap the rest of the
// input is given with no room, to learn whether the stream ends there.
run_result run_ours(const unsigned char *in, size_t size, uint32_t seed, unsigned char *out,
                    size_t cap) {
  static deflate64_stream state;
  deflate64_begin(&state, deflate64_plain);
  piece_sizes pieces{seed};
  run_result r{verdict_full, 0, 0};
  size_t idle = 0;
  while (r.made < cap) {
    size_t n = pieces.next(false);
    n = n < size - r.used ? n : size - r.used;
    size_t room = pieces.next(true);
    room = room < cap - r.made ? room : cap - r.made;
    size_t used = 0, made = 0;
    const int said =
        deflate64_step(&state, in + r.used, n, r.used + n == size, &used, out + r.made, room, &made);
    check(used <= n && made <= room);
    r.used += used;
    r.made += made;
    if (said == deflate64_done) {
      r.verdict = verdict_done;
      break;
    }
    if (said == deflate64_damaged) {
      r.verdict = verdict_refused;
      break;
    }
    check_moving(&idle, used > 0 || made > 0);
  }
  if (r.verdict == verdict_full) {
    size_t used = 0, made = 0;
    const int said = deflate64_step(&state, in + r.used, size - r.used, true, &used,
                                    out + r.made, 0, &made);
    check(made == 0);
    r.used += used;
    if (said == deflate64_done) r.verdict = verdict_done;
    if (said == deflate64_damaged) r.verdict = verdict_refused;
  }
  return r;
}

run_result run_zlib(const unsigned char *in, size_t size, uint32_t seed, unsigned char *out,
                    size_t cap) {
  z_stream stream{};
  check(inflateInit2(&stream, -15) == Z_OK);
  piece_sizes pieces{seed};
  run_result r{verdict_full, 0, 0};
  size_t given = 0;  // input handed to zlib so far
  size_t idle = 0;
  while (r.made < cap) {
    // zlib keeps input it has not taken in next_in: only what it took
    // makes room for the next piece.
    size_t n = pieces.next(false);
    n = n < size - given ? n : size - given;
    given += n;
    stream.avail_in += static_cast<uInt>(n);
    stream.next_in = const_cast<unsigned char *>(in) + (given - stream.avail_in);
    size_t room = pieces.next(true);
    room = room < cap - r.made ? room : cap - r.made;
    stream.next_out = out + r.made;
    stream.avail_out = static_cast<uInt>(room);
    const uInt in_before = stream.avail_in;
    const int said = inflate(&stream, Z_NO_FLUSH);
    const size_t made = room - stream.avail_out;
    r.made += made;
    r.used = given - stream.avail_in;
    if (said == Z_STREAM_END) {
      r.verdict = verdict_done;
      break;
    }
    if (said == Z_DATA_ERROR) {
      r.verdict = verdict_refused;
      break;
    }
    check(said == Z_OK || said == Z_BUF_ERROR);
    // All the input given and taken, room left, and no end: the stream
    // is cut short.
    if (given == size && stream.avail_in == 0 && stream.avail_out > 0) {
      r.verdict = verdict_refused;
      break;
    }
    check_moving(&idle, stream.avail_in != in_before || made > 0);
  }
  if (r.verdict == verdict_full) {
    stream.avail_in += static_cast<uInt>(size - given);
    stream.next_in = const_cast<unsigned char *>(in) + (size - stream.avail_in);
    stream.next_out = out + r.made;
    stream.avail_out = 0;
    const int said = inflate(&stream, Z_NO_FLUSH);
    r.used = size - stream.avail_in;
    if (said == Z_STREAM_END) r.verdict = verdict_done;
    if (said == Z_DATA_ERROR) r.verdict = verdict_refused;
  }
  inflateEnd(&stream);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint32_t seed = uint32_t{data[0]} | uint32_t{data[1]} << 8;
  const unsigned char *stream = data + 2;
  const size_t stream_size = size - 2;
  static unsigned char ours_out[bound];
  static unsigned char zlib_out[bound];
  const run_result ours = run_ours(stream, stream_size, seed, ours_out, bound);
  // zlib in pieces of other sizes, so that neither run's pieces decide
  // what the other says.
  const run_result theirs = run_zlib(stream, stream_size, seed ^ 0x9E37u, zlib_out, bound);
  if (ours.made == bound || theirs.made == bound) {
    // Past the bound one may have met a fault the other has not reached;
    // whether the stream ends just there they agree on.
    check(ours.made == bound && theirs.made == bound);
    check((ours.verdict == verdict_done) == (theirs.verdict == verdict_done));
  } else {
    check(theirs.verdict == ours.verdict);
    check(theirs.made == ours.made);
  }
  check(memcmp(ours_out, zlib_out, ours.made < theirs.made ? ours.made : theirs.made) == 0);
  if (ours.verdict != verdict_done) return 0;
  // Bytes gathered past the end in an earlier call are not given back.
  check(ours.used >= theirs.used);
  // With room for the stream's bytes and not one more, it ends: a caller
  // that knows the size (and a check value after it) learns it ended.
  const run_result exact = run_ours(stream, stream_size, seed ^ 0x5851u, ours_out, ours.made);
  check(exact.verdict == verdict_done && exact.made == ours.made);
  return 0;
}
