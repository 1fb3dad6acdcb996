// Deflate64 streams (PKWARE's "Enhanced Deflating", ZIP method 9), and
// plain DEFLATE streams (RFC 1951) by the same decoder, decoded into the
// caller's buffers (deflate64.cc). Deflate64 is DEFLATE with a window of
// 64 KiB: length code 285 stands for 3 more than its 16 extra bits, not
// for 258, and distance codes 30 and 31 reach 32769 and 49153 on, with 14
// extra bits. A stream is decoded incrementally, in as many calls as its
// input and output come in, with its window inside its state and nothing
// allocated. In plain mode it takes and refuses exactly what zlib's raw
// inflate does.
#ifndef TARNIX_DOS_CODECS_DEFLATE64_H_
#define TARNIX_DOS_CODECS_DEFLATE64_H_

#include <cstddef>
#include <cstdint>

enum deflate64_kind : int {
  deflate64_plain = 0,     // DEFLATE: 32 KiB back at most, length code 285 is 258
  deflate64_enhanced = 1,  // Deflate64
};

enum deflate64_status : int {
  deflate64_done = 0,      // the stream ended
  deflate64_more = 1,      // the output is full, or more input is wanted
  deflate64_damaged = -1,  // not a valid stream: every later call says so too
};

// A Huffman code as decoded: lengths of up to 9 bits by one look-up, the
// rest by canonical order (count of codes of each length, symbols by code).
struct deflate64_code {
  uint16_t fast[512];  // by the next 9 bits: symbol << 4 | length, 0 when longer
  uint16_t count[16];
  uint16_t symbols[320];
};

// The whole state of one stream; deflate64_begin sets it up.
struct deflate64_stream {
  int kind;
  int stage;
  uint64_t bits;  // input taken but not yet decoded, low bit first
  int bit_count;
  bool last_block;
  uint32_t stored_left;
  uint32_t copy_length;
  uint32_t copy_distance;
  uint32_t literal_codes, distance_codes, length_codes, lengths_read;
  unsigned char lengths[320];
  deflate64_code literal;
  deflate64_code distance;
  uint64_t produced;  // bytes of output so far
  unsigned char window[65536];
};

void deflate64_begin(deflate64_stream *stream, int kind);

// Decodes from input (input_size bytes; input_ends when no more will
// follow) into output (room for output_size bytes): deflate64_status,
// with the bytes of input taken in *input_used and the bytes made in
// *output_made. Input taken is kept in the state: call again with the
// input after it. A stream that ends just as the output fills is done.
// When the stream ends, whole bytes after it taken in the same call are
// given back.
int deflate64_step(deflate64_stream *stream, const unsigned char *input, size_t input_size,
                   bool input_ends, size_t *input_used, unsigned char *output,
                   size_t output_size, size_t *output_made);

#endif  // TARNIX_DOS_CODECS_DEFLATE64_H_
