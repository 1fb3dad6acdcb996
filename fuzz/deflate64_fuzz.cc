// Arbitrary bytes decoded as a Deflate64 or a plain DEFLATE stream (the
// first byte chooses, and the sizes of the pieces): decoding never writes
// beyond the room it is given, whole and in pieces it gives the same
// bytes and the same verdict, a damaged stream stays damaged, a plain
// stream ends within the room exactly when zlib's raw inflate says it
// does, with the same bytes, and the same bytes written out as a stream
// by the encoder below round-trip.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codecs/deflate64.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

constexpr size_t bound = 1 << 13;
constexpr size_t pieces[8] = {1, 2, 3, 7, 64, 1000, 4096, 1 << 20};

// Bytes as one stream: stored blocks and fixed-code literals in turn.
struct bit_writer {
  std::vector<unsigned char> bytes;
  int used = 8;
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() = static_cast<unsigned char>(bytes.back() | ((value >> i) & 1) << used);
      ++used;
    }
  }
  void code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  }
};

std::vector<unsigned char> encode(const unsigned char *data, size_t size) {
  bit_writer w;
  size_t at = 0;
  bool stored = true;
  do {
    const size_t n = size - at < 300 ? size - at : 300;
    const bool last = at + n == size;
    w.put(last ? 1 : 0, 1);
    if (stored) {
      w.put(0, 2);
      w.used = 8;  // to the byte boundary
      w.put(static_cast<uint32_t>(n), 16);
      w.put(static_cast<uint32_t>(n) ^ 0xFFFF, 16);
      for (size_t i = 0; i < n; ++i) w.put(data[at + i], 8);
    } else {
      w.put(1, 2);
      for (size_t i = 0; i < n; ++i) {
        const unsigned char b = data[at + i];
        if (b < 144)
          w.code(0x30 + b, 8);
        else
          w.code(0x190 + b - 144, 9);
      }
      w.code(0, 7);
    }
    at += n;
    stored = !stored;
  } while (at < size);
  return w.bytes;
}

// Decoded in pieces of input and output, at most bound bytes in all.
int decode_in_pieces(const unsigned char *data, size_t size, int kind, size_t in_piece,
                     size_t out_piece, std::vector<unsigned char> *out) {
  static deflate64_stream state;
  deflate64_begin(&state, kind);
  static unsigned char buffer[bound + 16];
  size_t at = 0;
  int result = deflate64_more;
  for (size_t calls = 0;; ++calls) {
    check(calls < 4 * (size + bound) + 16);  // every call moves on
    const size_t n = in_piece < size - at ? in_piece : size - at;
    size_t room = bound - out->size();
    room = out_piece < room ? out_piece : room;
    // Guard bytes after the room it is given.
    memset(buffer + room, 0xA5, 16);
    size_t used = 0, made = 0;
    result = deflate64_step(&state, data + at, n, at + n == size, &used, buffer, room, &made);
    check(used <= n && made <= room);
    for (int i = 0; i < 16; ++i) check(buffer[room + i] == 0xA5);
    at += used;
    out->insert(out->end(), buffer, buffer + made);
    if (result != deflate64_more || room == 0) break;
  }
  if (result == deflate64_damaged) {
    size_t used = 0, made = 0;
    check(deflate64_step(&state, data, size, true, &used, buffer, 16, &made) == deflate64_damaged);
    check(made == 0);
  }
  return result;
}

// zlib's raw inflate of the stream into room for bound bytes: true when
// the stream ended there, its bytes in out.
bool zlib_ends(const unsigned char *data, size_t size, std::vector<unsigned char> *out) {
  z_stream stream{};
  check(inflateInit2(&stream, -15) == Z_OK);
  out->resize(bound);
  stream.next_in = const_cast<unsigned char *>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(bound);
  const int said = inflate(&stream, Z_FINISH);
  out->resize(bound - stream.avail_out);
  inflateEnd(&stream);
  return said == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] & 1 ? deflate64_enhanced : deflate64_plain;
  const size_t in_piece = pieces[(data[0] >> 1) & 7];
  const size_t out_piece = pieces[(data[0] >> 4) & 7];
  const unsigned char *stream = data + 1;
  const size_t stream_size = size - 1;

  // The whole stream in one call.
  std::vector<unsigned char> whole;
  const int result = decode_in_pieces(stream, stream_size, kind, stream_size + 1, bound, &whole);
  check(result == deflate64_done || result == deflate64_more || result == deflate64_damaged);
  if (result == deflate64_more) check(whole.size() == bound);

  std::vector<unsigned char> out;
  const int piecewise = decode_in_pieces(stream, stream_size, kind, in_piece, out_piece, &out);
  if (result == deflate64_more) {
    check(out.size() == bound);
  } else {
    check(piecewise == result);
    check(out.size() == whole.size());
  }
  check(std::equal(out.begin(), out.end(), whole.begin()));

  if (kind == deflate64_plain) {
    std::vector<unsigned char> by_zlib;
    const bool ended = zlib_ends(stream, stream_size, &by_zlib);
    check(ended == (result == deflate64_done));
    if (ended) check(by_zlib.size() == whole.size());
    const size_t common = by_zlib.size() < whole.size() ? by_zlib.size() : whole.size();
    check(std::equal(by_zlib.begin(), by_zlib.begin() + common, whole.begin()));
  }

  // Round trip: the input itself, encoded.
  const size_t plain_size = stream_size < 512 ? stream_size : 512;
  const std::vector<unsigned char> encoded = encode(stream, plain_size);
  std::vector<unsigned char> back;
  check(decode_in_pieces(encoded.data(), encoded.size(), kind, in_piece, out_piece, &back) ==
        deflate64_done);
  check(back.size() == plain_size && std::equal(back.begin(), back.end(), stream));
  return 0;
}
