// Arbitrary bytes decoded as a DEFLATE stream, bare or zlib-wrapped (the
// first byte chooses, and the sizes of the pieces): decoding never writes
// beyond the room it is given, whole and in pieces it gives the same
// bytes and the same verdict, a damaged stream stays damaged, and the
// same bytes written out as a stream by the encoder below round-trip.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codecs/inflate.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

constexpr size_t bound = 1 << 13;
constexpr size_t pieces[8] = {1, 2, 3, 7, 64, 1000, 4096, 1 << 20};

// Bytes as one stream: stored blocks and fixed-code literals in turn,
// zlib-wrapped with their Adler-32.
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
  w.put(0x78, 8);
  w.put(0x01, 8);  // 0x7801 is a multiple of 31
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
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t sum = b << 16 | a;
  w.used = 8;
  for (int shift = 24; shift >= 0; shift -= 8) w.put((sum >> shift) & 0xFF, 8);
  return w.bytes;
}

// Decoded in pieces of input and output, at most bound bytes in all.
int decode_in_pieces(const unsigned char *data, size_t size, int format, size_t in_piece,
                     size_t out_piece, std::vector<unsigned char> *out) {
  static inflate_stream state;
  inflate_begin(&state, format);
  static unsigned char buffer[bound + 16];
  size_t at = 0;
  int result = inflate_more;
  for (size_t calls = 0;; ++calls) {
    check(calls < 4 * (size + bound) + 16);  // every call moves on
    const size_t n = in_piece < size - at ? in_piece : size - at;
    size_t room = bound - out->size();
    room = out_piece < room ? out_piece : room;
    // Guard bytes after the room it is given.
    memset(buffer + room, 0xA5, 16);
    size_t used = 0, made = 0;
    result = inflate_step(&state, data + at, n, at + n == size, &used, buffer, room, &made);
    check(used <= n && made <= room);
    for (int i = 0; i < 16; ++i) check(buffer[room + i] == 0xA5);
    at += used;
    out->insert(out->end(), buffer, buffer + made);
    if (result != inflate_more || room == 0) break;
  }
  if (result == inflate_damaged) {
    size_t used = 0, made = 0;
    check(inflate_step(&state, data, size, true, &used, buffer, 16, &made) == inflate_damaged);
    check(made == 0);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int format = data[0] & 1 ? inflate_zlib : inflate_raw;
  const size_t in_piece = pieces[(data[0] >> 1) & 7];
  const size_t out_piece = pieces[(data[0] >> 4) & 7];
  const unsigned char *stream = data + 1;
  const size_t stream_size = size - 1;

  static unsigned char whole[bound + 16];
  memset(whole + bound, 0x5A, 16);
  size_t made = 0;
  const int result = inflate_whole(stream, stream_size, format, whole, bound, &made);
  check(result == inflate_done || result == inflate_more || result == inflate_damaged);
  check(made <= bound);
  for (int i = 0; i < 16; ++i) check(whole[bound + i] == 0x5A);
  if (result == inflate_more) check(made == bound);

  std::vector<unsigned char> out;
  const int piecewise = decode_in_pieces(stream, stream_size, format, in_piece, out_piece, &out);
  check(out.size() <= bound);
  if (result == inflate_more) {
    check(out.size() == bound);
  } else {
    check(piecewise == result);
    check(out.size() == made);
  }
  check(memcmp(out.data(), whole, out.size()) == 0);

  // Round trip: the input itself, encoded.
  const size_t plain_size = stream_size < 512 ? stream_size : 512;
  const std::vector<unsigned char> encoded = encode(stream, plain_size);
  std::vector<unsigned char> back;
  check(decode_in_pieces(encoded.data(), encoded.size(), inflate_zlib, in_piece, out_piece,
                         &back) == inflate_done);
  check(back.size() == plain_size && memcmp(back.data(), stream, plain_size) == 0);
  return 0;
}
