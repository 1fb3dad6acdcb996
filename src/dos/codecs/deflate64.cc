// Deflate64 and DEFLATE decoding. The decoder works in units that each
// take at most 48 bits (a block header, up to 16 of the code lengths' own
// lengths, one code length, one literal or length, one distance): before
// a unit it gathers 48 bits, or all that is left when the input ends, so
// that a unit never stops half-way and a call can end between any two of
// them with nothing but the bit buffer to keep.

#include "dos/codecs/deflate64.h"

#include <cstring>

namespace {

enum deflate64_stage : int {
  stage_block_header,
  stage_stored_length,
  stage_stored_copy,
  stage_table_counts,
  stage_length_code,
  stage_lengths,
  stage_codes,
  stage_distance,
  stage_copy,
  stage_done,
  stage_damaged,
};

constexpr int unit_bits = 48;  // 16 lengths of the code lengths' code, 3 bits each
constexpr uint32_t window_mask = sizeof(deflate64_stream::window) - 1;

// RFC 1951, 3.2.5: lengths 257 to 285 and distances 0 to 29, base and
// extra bits; PKWARE's notes add distances 30 and 31 for Deflate64, and
// give 285 there 16 extra bits on a base of 3.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t enhanced_last_length_base = 3;
constexpr int enhanced_last_length_extra = 16;
constexpr uint16_t distance_base[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                        17,   25,   33,   49,    65,    97,    129,   193,
                                        257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                        4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr unsigned char distance_extra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                              7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// RFC 1951, 3.2.7: the order in which the code lengths' own code lengths come.
constexpr unsigned char length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// The input of one call, and how far it is taken.
struct deflate64_input {
  const unsigned char *bytes;
  size_t size;
  size_t used;
  bool ends;
};

// Fills the bit buffer to at least 48 bits where the input allows: true
// when a unit can be decoded now (it has them, or no more input comes).
bool deflate64_gather(deflate64_stream *s, deflate64_input *in) {
  while (s->bit_count <= 56 && in->used < in->size) {
    s->bits |= uint64_t{in->bytes[in->used++]} << s->bit_count;
    s->bit_count += 8;
  }
  return s->bit_count >= unit_bits || in->ends;
}

// Takes n bits; bit_count goes below zero when the input ended first,
// which the caller checks after the unit.
uint32_t deflate64_take(deflate64_stream *s, int n) {
  const uint32_t value = static_cast<uint32_t>(s->bits & ((uint64_t{1} << n) - 1));
  s->bits >>= n;
  s->bit_count -= n;
  return value;
}

// Builds a code from lengths[0..n): 0, or -1 when more codes are given a
// length than it can hold, or fewer (an incomplete code), save that
// sparse allows an incomplete code that is empty or a single code of
// length 1, as zlib does for the literal/length and distance codes. The
// missing codes of a code allowed fail when met.
int deflate64_build(deflate64_code *code, const unsigned char *lengths, uint32_t n, bool sparse) {
  memset(code->count, 0, sizeof code->count);
  for (uint32_t i = 0; i < n; ++i) code->count[lengths[i]]++;
  code->count[0] = 0;
  int left = 1;
  int total = 0;
  for (int len = 1; len < 16; ++len) {
    left = left * 2 - code->count[len];
    total += code->count[len];
    if (left < 0) return -1;
  }
  if (left > 0 && !(sparse && (total == 0 || (total == 1 && code->count[1] == 1)))) return -1;
  // RFC 1951, 3.2.2: the first code of each length, and where its
  // symbols start in canonical order.
  uint16_t offsets[16];
  uint16_t next_code[16];
  offsets[1] = 0;
  next_code[1] = 0;
  for (int len = 2; len < 16; ++len) {
    offsets[len] = static_cast<uint16_t>(offsets[len - 1] + code->count[len - 1]);
    next_code[len] = static_cast<uint16_t>((next_code[len - 1] + code->count[len - 1]) << 1);
  }
  memset(code->fast, 0, sizeof code->fast);
  for (uint32_t symbol = 0; symbol < n; ++symbol) {
    const int len = lengths[symbol];
    if (len == 0) continue;
    code->symbols[offsets[len]++] = static_cast<uint16_t>(symbol);
    const uint32_t value = next_code[len]++;
    if (len > 9) continue;
    // Codes are packed first bit first, so the table is indexed by the
    // code's bits reversed.
    uint32_t reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((value >> b) & 1) << (len - 1 - b);
    for (uint32_t k = reversed; k < 512; k += 1u << len)
      code->fast[k] = static_cast<uint16_t>(symbol << 4 | static_cast<uint32_t>(len));
  }
  return 0;
}

// The next symbol of code, its length in *length, nothing taken: -1 for
// a code it does not hold.
int deflate64_peek(const deflate64_stream *s, const deflate64_code *code, int *length) {
  const uint16_t entry = code->fast[s->bits & 511];
  if (entry != 0) {
    *length = entry & 15;
    return entry >> 4;
  }
  uint32_t value = 0;
  uint32_t first = 0;
  uint32_t index = 0;
  for (int len = 1; len < 16; ++len) {
    value |= static_cast<uint32_t>(s->bits >> (len - 1)) & 1;
    const uint32_t count = code->count[len];
    if (value - first < count) {
      *length = len;
      return code->symbols[index + value - first];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// The next symbol of code, taken: -1 for a code it does not hold.
int deflate64_decode(deflate64_stream *s, const deflate64_code *code) {
  int length = 0;
  const int symbol = deflate64_peek(s, code, &length);
  if (symbol >= 0) deflate64_take(s, length);
  return symbol;
}

// RFC 1951, 3.2.6. All 32 distance codes are given their 5 bits; plain
// DEFLATE refuses 30 and 31 when they are met.
void deflate64_fixed_codes(deflate64_stream *s) {
  unsigned char *lengths = s->lengths;
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  deflate64_build(&s->literal, lengths, 288, false);
  memset(lengths, 5, 32);
  deflate64_build(&s->distance, lengths, 32, false);
}

// The output of one call.
struct deflate64_output {
  unsigned char *bytes;
  size_t size;
  size_t made;
};

void deflate64_put(deflate64_stream *s, deflate64_output *out, unsigned char byte) {
  out->bytes[out->made++] = byte;
  s->window[s->produced++ & window_mask] = byte;
}

int deflate64_block_end(deflate64_stream *s) {
  s->stage = s->last_block ? stage_done : stage_block_header;
  return 1;
}

// Starts reading a list of code lengths, all 0 until read.
int deflate64_lengths_start(deflate64_stream *s, int stage) {
  memset(s->lengths, 0, sizeof s->lengths);
  s->lengths_read = 0;
  s->stage = stage;
  return 1;
}

// One unit of the stage the stream is at: 1 to go on, 0 to return with
// deflate64_more, -1 when the stream is damaged.
int deflate64_unit(deflate64_stream *s, deflate64_input *in, deflate64_output *out) {
  const bool enhanced = s->kind == deflate64_enhanced;
  switch (s->stage) {
    case stage_block_header: {
      if (!deflate64_gather(s, in)) return 0;
      s->last_block = deflate64_take(s, 1) != 0;
      const uint32_t type = deflate64_take(s, 2);
      if (s->bit_count < 0 || type == 3) return -1;
      if (type == 0) {
        deflate64_take(s, s->bit_count & 7);  // to the byte boundary
        s->stage = stage_stored_length;
      } else if (type == 1) {
        deflate64_fixed_codes(s);
        s->stage = stage_codes;
      } else {
        s->stage = stage_table_counts;
      }
      return 1;
    }
    case stage_stored_length: {
      if (!deflate64_gather(s, in)) return 0;
      const uint32_t len = deflate64_take(s, 16);
      const uint32_t nlen = deflate64_take(s, 16);
      if (s->bit_count < 0 || (len ^ 0xFFFF) != nlen) return -1;
      s->stored_left = len;
      s->stage = stage_stored_copy;
      return 1;
    }
    case stage_stored_copy: {
      while (s->stored_left > 0 && out->made < out->size) {
        if (s->bit_count >= 8) {
          deflate64_put(s, out, static_cast<unsigned char>(deflate64_take(s, 8)));
        } else if (in->used < in->size) {
          deflate64_put(s, out, in->bytes[in->used++]);
        } else {
          return in->ends ? -1 : 0;
        }
        --s->stored_left;
      }
      if (s->stored_left > 0) return 0;
      return deflate64_block_end(s);
    }
    case stage_table_counts: {
      if (!deflate64_gather(s, in)) return 0;
      s->literal_codes = deflate64_take(s, 5) + 257;
      s->distance_codes = deflate64_take(s, 5) + 1;
      s->length_codes = deflate64_take(s, 4) + 4;
      if (s->bit_count < 0 || s->literal_codes > 286 || s->distance_codes > (enhanced ? 32u : 30u))
        return -1;
      return deflate64_lengths_start(s, stage_length_code);
    }
    case stage_length_code: {
      if (!deflate64_gather(s, in)) return 0;
      for (int i = 0; i < 16 && s->lengths_read < s->length_codes; ++i)
        s->lengths[length_order[s->lengths_read++]] =
            static_cast<unsigned char>(deflate64_take(s, 3));
      if (s->bit_count < 0) return -1;
      if (s->lengths_read < s->length_codes) return 1;
      // The code lengths' code is kept in the distance code until the
      // lengths are read.
      if (deflate64_build(&s->distance, s->lengths, 19, false) != 0) return -1;
      return deflate64_lengths_start(s, stage_lengths);
    }
    case stage_lengths: {
      if (!deflate64_gather(s, in)) return 0;
      const uint32_t total = s->literal_codes + s->distance_codes;
      const int symbol = deflate64_decode(s, &s->distance);
      if (symbol < 0) return -1;
      uint32_t repeat = 1;
      unsigned char value = static_cast<unsigned char>(symbol);
      if (symbol == 16) {
        if (s->lengths_read == 0) return -1;
        value = s->lengths[s->lengths_read - 1];
        repeat = 3 + deflate64_take(s, 2);
      } else if (symbol == 17) {
        value = 0;
        repeat = 3 + deflate64_take(s, 3);
      } else if (symbol == 18) {
        value = 0;
        repeat = 11 + deflate64_take(s, 7);
      }
      if (s->bit_count < 0 || s->lengths_read + repeat > total) return -1;
      memset(s->lengths + s->lengths_read, value, repeat);
      s->lengths_read += repeat;
      if (s->lengths_read < total) return 1;
      if (s->lengths[256] == 0) return -1;  // a block must be able to end
      if (deflate64_build(&s->literal, s->lengths, s->literal_codes, true) != 0 ||
          deflate64_build(&s->distance, s->lengths + s->literal_codes, s->distance_codes, true) != 0)
        return -1;
      s->stage = stage_codes;
      return 1;
    }
    case stage_codes: {
      if (!deflate64_gather(s, in)) return 0;
      int taken = 0;
      const int symbol = deflate64_peek(s, &s->literal, &taken);
      if (symbol < 0 || symbol > 285) return -1;
      // With the output full only the block's end goes on, so that a
      // stream that ends just as the output fills is done.
      if (out->made >= out->size && symbol != 256) return 0;
      deflate64_take(s, taken);
      if (s->bit_count < 0) return -1;
      if (symbol < 256) {
        deflate64_put(s, out, static_cast<unsigned char>(symbol));
        return 1;
      }
      if (symbol == 256) return deflate64_block_end(s);
      const int index = symbol - 257;
      if (enhanced && index == 28)
        s->copy_length = enhanced_last_length_base + deflate64_take(s, enhanced_last_length_extra);
      else
        s->copy_length = length_base[index] + deflate64_take(s, length_extra[index]);
      if (s->bit_count < 0) return -1;
      s->stage = stage_distance;
      return 1;
    }
    case stage_distance: {
      if (!deflate64_gather(s, in)) return 0;
      const int index = deflate64_decode(s, &s->distance);
      if (index < 0 || index >= (enhanced ? 32 : 30)) return -1;
      const uint32_t distance = distance_base[index] + deflate64_take(s, distance_extra[index]);
      if (s->bit_count < 0 || distance > s->produced) return -1;
      s->copy_distance = distance;
      s->stage = stage_copy;
      return 1;
    }
    case stage_copy: {
      while (s->copy_length > 0 && out->made < out->size) {
        deflate64_put(s, out, s->window[(s->produced - s->copy_distance) & window_mask]);
        --s->copy_length;
      }
      if (s->copy_length > 0) return 0;
      s->stage = stage_codes;
      return 1;
    }
    default:
      return -1;
  }
}

}  // namespace

void deflate64_begin(deflate64_stream *stream, int kind) {
  stream->kind = kind;
  stream->stage = stage_block_header;
  stream->bits = 0;
  stream->bit_count = 0;
  stream->last_block = false;
  stream->stored_left = 0;
  stream->copy_length = 0;
  stream->copy_distance = 0;
  stream->produced = 0;
}

int deflate64_step(deflate64_stream *stream, const unsigned char *input, size_t input_size,
                   bool input_ends, size_t *input_used, unsigned char *output,
                   size_t output_size, size_t *output_made) {
  deflate64_input in = {input, input_size, 0, input_ends};
  deflate64_output out = {output, output_size, 0};
  int result = 1;
  while (result > 0 && stream->stage != stage_done && stream->stage != stage_damaged)
    result = deflate64_unit(stream, &in, &out);
  if (result < 0) stream->stage = stage_damaged;
  *output_made = out.made;
  if (stream->stage == stage_done) {
    // Whole bytes gathered past the end belong to what follows the stream.
    const size_t extra = static_cast<size_t>(stream->bit_count / 8);
    in.used -= extra < in.used ? extra : in.used;
    stream->bits = 0;
    stream->bit_count = 0;
  }
  *input_used = in.used;
  if (stream->stage == stage_done) return deflate64_done;
  if (stream->stage == stage_damaged) return deflate64_damaged;
  return deflate64_more;
}
