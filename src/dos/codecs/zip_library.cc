// Deflate (ZIP method 8) through zlib's raw inflate, and bzip2 (method 12)
// through libbz2: both libraries stop at their stream's own end. A build
// without libbz2 (TARNIX_ZIP_BZIP2 0: mingw-w64 has none) refuses method
// 12 before it gets here.
//
// The places kept to go on from (zip_library_place): for Deflate a copy
// of zlib's whole state (its window and where it is in its bits), which
// holds in the middle of a block as well as between two; for bzip2 the
// first bit of a block, since each block is decoded on its own. libbz2
// tells no block's start, so the stream is given it only up to the first
// byte of each block mark or end mark found in it, at any bit: when
// libbz2 has taken that byte and asks for more, a mark where a block or
// the stream ends finds all the block before it given out, and one inside
// a block's data finds that block not yet begun. Going on from a block,
// libbz2 is given a stream header and the bits from the block's first on,
// and the stream ends at its end mark, unread: the check value after it
// is of every block, which libbz2 would find wrong.

#if TARNIX_ZIP_BZIP2
#include <bzlib.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  unsigned total_out_lo32, total_out_hi32;
};
constexpr int BZ_OK = 0, BZ_STREAM_END = 4;
int BZ2_bzDecompressInit(bz_stream *, int, int) { return -1; }
int BZ2_bzDecompress(bz_stream *) { return -1; }
int BZ2_bzDecompressEnd(bz_stream *) { return 0; }
}  // namespace
#endif

namespace {

// A bzip2 block begins with these 48 bits, the stream's end with the
// second, and a stream with "BZh" and its block size in hundreds of kB,
// '1' to '9' (bzip2's own format). Neither mark overlaps itself or the
// other at a shift below 45 bits, so that no two are found in a byte.
constexpr uint64_t zip_bzip2_block_mark = 0x314159265359;
constexpr uint64_t zip_bzip2_end_mark = 0x177245385090;
constexpr uint64_t zip_bzip2_mark_mask = (uint64_t{1} << 48) - 1;
constexpr unsigned zip_bzip2_header_bits = 32;

// The bzip2 stream as libbz2 is given it, and the block starts found.
struct zip_bzip2_feed {
  unsigned char bytes[16384];
  size_t given;    // bytes[0, given) are libbz2's
  size_t end;      // bytes[0, end) are filled
  uint64_t first;  // the index in the stream as given of bytes[0]
  bool input_ended;
  uint64_t scan;   // the last 8 bytes filled, the latest lowest
  // First bits of marks not yet judged, in the stream as given, in order,
  // each times two plus 1 for an end mark: each lies in
  // bytes[given - 1, end).
  std::vector<uint64_t> marks;
  // Where the stream as given comes from: bit base_bit of the entry's
  // data on, after header_bits of a header made here.
  uint64_t base_bit;
  unsigned header_bits;
  unsigned char header[4];
  int carry;  // the data's byte whose low bits begin the next byte given, or -1
  bool wants;  // libbz2's last call stopped for want of input
  unsigned char level;  // the stream's block size, from its header
  uint64_t block_out;   // the latest block start: its output offset
  uint64_t block_bit;   // and its first bit in the entry's data
};

}  // namespace

struct zip_library_state {
  zip_input *input;
  uint64_t data, size;  // the entry's compressed bytes: where, how many
  bool bzip2;
  bool ended;
  uint64_t out_base;  // output before the stream libbz2 was started on
  z_stream deflated;
  bz_stream bzipped;
  zip_bzip2_feed *feed;
};

struct zip_library_place {
  uint64_t out;
  z_stream *copy;            // Deflate: zlib's state there
  uint64_t in_at, in_left;   // and where its input stood
  uint64_t bit;              // bzip2: the block's first bit in the data
  unsigned char level;       // and the stream's block size
};

namespace {

// What zlib has allocated through zip_library_alloc, all told: the
// difference across a copy is what the copy holds.
size_t zip_library_allocated = 0;

voidpf zip_library_alloc(voidpf, uInt items, uInt size) {
  zip_library_allocated += size_t{items} * size;
  return calloc(items, size);
}

void zip_library_free(voidpf, voidpf address) { free(address); }

int zip_library_begin(zip_library_state *state) {
  state->ended = false;
  state->out_base = 0;
  if (!state->bzip2) {
    state->deflated = z_stream{};
    state->deflated.zalloc = zip_library_alloc;
    state->deflated.zfree = zip_library_free;
    // A window of 2^15 bytes, negative for raw deflate data without zlib's
    // header and check value.
    return inflateInit2(&state->deflated, -15) == Z_OK ? 0 : -1;
  }
  state->bzipped = bz_stream{};
  zip_bzip2_feed &feed = *state->feed;
  feed.given = feed.end = 0;
  feed.first = 0;
  feed.input_ended = false;
  feed.scan = 0;
  feed.marks.clear();
  feed.carry = -1;
  feed.wants = true;
  static_assert(BZ_OK == Z_OK, "both libraries say 0 for success");
  return BZ2_bzDecompressInit(&state->bzipped, 0, 0) == BZ_OK ? 0 : -1;
}

// Puts one byte of the stream as given after the others, noting a block
// mark that ends in it.
void zip_bzip2_put(zip_bzip2_feed *feed, unsigned char byte) {
  const uint64_t at = feed->first + feed->end;
  feed->bytes[feed->end++] = byte;
  if (at == 3 && feed->header_bits == 0) feed->level = byte;
  feed->scan = feed->scan << 8 | byte;
  if (at < 5) return;
  for (unsigned low = 0; low < 8 && 8 * at >= 40 + low; ++low) {
    const uint64_t bits = (feed->scan >> low) & zip_bzip2_mark_mask;
    if (bits == zip_bzip2_block_mark || bits == zip_bzip2_end_mark) {
      feed->marks.push_back(2 * (8 * at + 7 - low - 47) + (bits == zip_bzip2_end_mark));
      break;
    }
  }
}

// More of the stream as given: what libbz2 has not taken moves to the
// front, and the data's bytes follow, shifted to the bit the stream
// began at.
void zip_bzip2_fill(zip_library_state *state) {
  zip_bzip2_feed *feed = state->feed;
  const size_t kept = feed->end - feed->given;
  memmove(feed->bytes, feed->bytes + feed->given, kept);
  feed->first += feed->given;
  feed->end = kept;
  feed->given = 0;
  const unsigned shift = static_cast<unsigned>(feed->base_bit % 8);
  zip_input *input = state->input;
  while (feed->first + feed->end < feed->header_bits / 8 && feed->end < sizeof feed->bytes)
    zip_bzip2_put(feed, feed->header[feed->first + feed->end]);
  while (feed->end < sizeof feed->bytes) {
    if (input->next == input->end && zip_input_fill(input) == 0) {
      // The last bits, padded out to a byte.
      if (feed->carry >= 0) zip_bzip2_put(feed, static_cast<unsigned char>(feed->carry << shift));
      feed->carry = -1;
      feed->input_ended = true;
      return;
    }
    const unsigned char byte = input->chunk[input->next++];
    if (shift == 0) {
      zip_bzip2_put(feed, byte);
    } else {
      if (feed->carry >= 0)
        zip_bzip2_put(feed, static_cast<unsigned char>(feed->carry << shift | byte >> (8 - shift)));
      feed->carry = byte;
    }
  }
}

// Gives libbz2 what may be given of the stream: 1 when it may be called
// again (with nothing new when it must first go on to a mark's judging),
// 2 at the end mark of a stream begun at a block, 0 when the stream is
// all given.
int zip_bzip2_give(zip_library_state *state) {
  zip_bzip2_feed *feed = state->feed;
  bz_stream &stream = state->bzipped;
  for (;;) {
    // A mark is found once the 5 or 6 bytes after its first are filled:
    // the last 6 filled are held back until the data ends.
    size_t limit = feed->input_ended ? feed->end : feed->end - std::min<size_t>(feed->end, 6);
    if (!feed->marks.empty())
      limit = std::min<size_t>(limit, feed->marks.front() / 16 - feed->first + 1);
    if (limit > feed->given) {
      stream.next_in = reinterpret_cast<char *>(feed->bytes + feed->given);
      stream.avail_in = static_cast<unsigned>(limit - feed->given);
      feed->given = limit;
      return 1;
    }
    if (!feed->marks.empty() && feed->marks.front() / 16 - feed->first < feed->given) {
      // Taken up to the mark's first byte: judged once libbz2 asks for more.
      if (!feed->wants) return 1;
      const uint64_t mark = feed->marks.front() / 2;
      const bool end = feed->marks.front() % 2 == 1;
      feed->marks.erase(feed->marks.begin());
      const uint64_t out =
          state->out_base + ((uint64_t{stream.total_out_hi32} << 32) | stream.total_out_lo32);
      if (out > feed->block_out && end && feed->header_bits > 0) return 2;
      if (out > feed->block_out && !end && mark >= feed->header_bits) {
        feed->block_out = out;
        feed->block_bit = feed->base_bit + (mark - feed->header_bits);
      }
      continue;
    }
    if (feed->input_ended) return 0;
    zip_bzip2_fill(state);
  }
}

long zip_bzip2_read(zip_library_state *state, unsigned char *out, unsigned room) {
  bz_stream &stream = state->bzipped;
  stream.next_out = reinterpret_cast<char *>(out);
  stream.avail_out = room;
  while (stream.avail_out == room) {
    // Damaged only when libbz2 asks for more and none is left.
    const int given = stream.avail_in == 0 ? zip_bzip2_give(state) : 1;
    if (given == 2) {
      state->ended = true;
      break;
    }
    if (given == 0 && state->feed->wants) return zip_decode_broken;
    const int said = BZ2_bzDecompress(&stream);
    if (said == BZ_STREAM_END) {
      state->ended = true;
      break;
    }
    if (said != BZ_OK) return zip_decode_broken;
    state->feed->wants = stream.avail_in == 0 && stream.avail_out > 0;
  }
  return static_cast<long>(room - stream.avail_out);
}

}  // namespace

int zip_library_start(zip_library_state **out, zip_input *input, int method) {
  auto *state = new zip_library_state{};
  state->input = input;
  state->data = input->at;
  state->size = input->left;
  state->bzip2 = method == 12;
  if (state->bzip2) state->feed = new zip_bzip2_feed{};
  if (zip_library_begin(state) != 0) {
    delete state->feed;
    delete state;
    return -1;
  }
  *out = state;
  return 0;
}

long zip_library_read(zip_library_state *state, unsigned char *out, size_t size) {
  if (state->ended || size == 0) return 0;
  const unsigned room = size > UINT_MAX ? UINT_MAX : static_cast<unsigned>(size);
  if (state->bzip2) return zip_bzip2_read(state, out, room);
  z_stream &stream = state->deflated;
  stream.next_out = out;
  stream.avail_out = room;
  while (stream.avail_out == room) {
    // With its data all taken in, inflate may still owe the bytes of a
    // match or a stored block: only a call that gives nothing is the end.
    bool fed = stream.avail_in > 0;
    if (!fed && zip_input_fill(state->input) > 0) {
      stream.next_in = state->input->chunk;
      stream.avail_in = static_cast<unsigned>(state->input->end);
      fed = true;
    }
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
  delete state->feed;
  delete state;
}

uint64_t zip_library_place_at(const zip_library_state *state) {
  return state->bzip2 ? state->feed->block_out : state->deflated.total_out;
}

zip_library_place *zip_library_keep(zip_library_state *state, size_t *bytes) {
  auto *place = new zip_library_place{zip_library_place_at(state), nullptr, 0, 0, 0, 0};
  *bytes = sizeof *place;
  if (state->bzip2) {
    place->bit = state->feed->block_bit;
    place->level = state->feed->level;
    return place;
  }
  const z_stream &stream = state->deflated;
  place->copy = new z_stream{};
  const size_t before = zip_library_allocated;
  if (inflateCopy(place->copy, const_cast<z_stream *>(&stream)) != Z_OK) {
    delete place->copy;
    delete place;
    return nullptr;
  }
  *bytes += sizeof *place->copy + (zip_library_allocated - before);
  // What the state has not taken of the chunk is read again from there.
  place->in_at = state->input->at - stream.avail_in;
  place->in_left = state->input->left + stream.avail_in;
  return place;
}

int zip_library_resume(zip_library_state *state, const zip_library_place *place) {
  state->ended = false;
  if (!state->bzip2) {
    inflateEnd(&state->deflated);
    state->deflated = z_stream{};
    if (inflateCopy(&state->deflated, place->copy) != Z_OK) return -1;
    state->deflated.next_in = nullptr;
    state->deflated.avail_in = 0;
    zip_input_seek(state->input, place->in_at, place->in_left);
    return 0;
  }
  BZ2_bzDecompressEnd(&state->bzipped);
  zip_bzip2_feed &feed = *state->feed;
  if (zip_library_begin(state) != 0) return -1;
  state->out_base = place->out;
  feed.base_bit = place->bit;
  feed.header_bits = zip_bzip2_header_bits;
  memcpy(feed.header, "BZh", 3);
  feed.header[3] = feed.level = place->level;
  feed.block_out = place->out;
  feed.block_bit = place->bit;
  const uint64_t skip = std::min(place->bit / 8, state->size);
  zip_input_seek(state->input, state->data + skip, state->size - skip);
  return 0;
}

void zip_library_forget(zip_library_place *place) {
  if (place->copy != nullptr) {
    inflateEnd(place->copy);
    delete place->copy;
  }
  delete place;
}
