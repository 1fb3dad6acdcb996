// DEFLATE streams (RFC 1951), bare or in the zlib wrapper (RFC 1950),
// decoded into the caller's buffers (inflate.cc). A stream is decoded
// incrementally, in as many calls as its input and output come in, with a
// window of 32 KiB inside its state and nothing allocated; a whole stream
// held in memory is decoded in one call.
#ifndef TARNIX_DOS_CODECS_INFLATE_H_
#define TARNIX_DOS_CODECS_INFLATE_H_

#include <cstddef>
#include <cstdint>

enum inflate_format : int {
  inflate_raw = 0,   // DEFLATE blocks alone
  inflate_zlib = 1,  // a two-byte header, the blocks, the Adler-32 of the data
};

enum inflate_status : int {
  inflate_done = 0,      // the stream ended (and its check value agreed)
  inflate_more = 1,      // the output is full, or more input is wanted
  inflate_damaged = -1,  // not a valid stream: every later call says so too
};

// A Huffman code as decoded: lengths of up to 9 bits by one look-up, the
// rest by canonical order (count of codes of each length, symbols by code).
struct inflate_code {
  uint16_t fast[512];  // by the next 9 bits: symbol << 4 | length, 0 when longer
  uint16_t count[16];
  uint16_t symbols[320];
};

// The whole state of one stream; inflate_begin sets it up.
struct inflate_stream {
  int format;
  int stage;
  uint64_t bits;  // input taken but not yet decoded, low bit first
  int bit_count;
  bool last_block;
  uint32_t stored_left;
  uint32_t copy_length;
  uint32_t copy_distance;
  uint32_t literal_codes, distance_codes, length_codes, lengths_read;
  unsigned char lengths[320];
  inflate_code literal;
  inflate_code distance;
  uint64_t produced;  // bytes of output so far
  uint32_t adler_a, adler_b;
  unsigned char window[32768];
};

void inflate_begin(inflate_stream *stream, int format);

// Decodes from input (input_size bytes; input_ends when no more will
// follow) into output (room for output_size bytes): inflate_status, with
// the bytes of input taken in *input_used and the bytes made in
// *output_made. Input taken is kept in the state: call again with the
// input after it. When the stream ends, bytes after it taken in the same
// call are given back.
int inflate_step(inflate_stream *stream, const unsigned char *input, size_t input_size,
                 bool input_ends, size_t *input_used, unsigned char *output, size_t output_size,
                 size_t *output_made);

// Decodes a whole stream held in input into output: inflate_done when it
// ended within output_size bytes, inflate_more when output filled first,
// inflate_damaged when it is not a valid stream or the input ends inside
// it; *output_made the bytes made in any case.
int inflate_whole(const unsigned char *input, size_t input_size, int format,
                  unsigned char *output, size_t output_size, size_t *output_made);

#endif  // TARNIX_DOS_CODECS_INFLATE_H_
