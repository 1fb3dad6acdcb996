// DEFLATE decoding. The decoder works in units that each take at most 48
// bits (a block header, one code length, one literal, one length with its
// distance): before a unit it gathers 48 bits, or all that is left when the
// input ends, so that a unit never stops half-way and a call can end
// between any two of them with nothing but the bit buffer to keep.

#include "dos/codecs/inflate.h"

#include <cstring>

namespace {

enum inflate_stage : int {
  stage_zlib_header,
  stage_block_header,
  stage_stored_length,
  stage_stored_copy,
  stage_table_counts,
  stage_length_code,
  stage_lengths,
  stage_codes,
  stage_copy,
  stage_trailer,
  stage_done,
  stage_damaged,
};

constexpr int unit_bits = 48;  // 15-bit length code + 5 extra + 15-bit distance code + 13 extra
constexpr uint32_t window_mask = sizeof(inflate_stream::window) - 1;

// RFC 1951, 3.2.5: lengths 257 to 285 and distances 0 to 29, base and extra bits.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                        24577};
constexpr unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951, 3.2.7: the order in which the code lengths' own code lengths come.
constexpr unsigned char length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// The input of one call, and how far it is taken.
struct inflate_input {
  const unsigned char *bytes;
  size_t size;
  size_t used;
  bool ends;
};

// Fills the bit buffer to at least 48 bits where the input allows: true
// when a unit can be decoded now (it has them, or no more input comes).
bool inflate_gather(inflate_stream *s, inflate_input *in) {
  while (s->bit_count <= 56 && in->used < in->size) {
    s->bits |= uint64_t{in->bytes[in->used++]} << s->bit_count;
    s->bit_count += 8;
  }
  return s->bit_count >= unit_bits || in->ends;
}

// Takes n bits; bit_count goes below zero when the input ended first,
// which the caller checks after the unit.
uint32_t inflate_take(inflate_stream *s, int n) {
  const uint32_t value = static_cast<uint32_t>(s->bits & ((uint64_t{1} << n) - 1));
  s->bits >>= n;
  s->bit_count -= n;
  return value;
}

// Builds a code from lengths[0..n): 0, or -1 when more codes are given a
// length than it can hold. A code with too few (an incomplete one) is
// allowed; its missing codes fail when met.
int inflate_build(inflate_code *code, const unsigned char *lengths, uint32_t n) {
  memset(code->count, 0, sizeof code->count);
  for (uint32_t i = 0; i < n; ++i) code->count[lengths[i]]++;
  code->count[0] = 0;
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left = left * 2 - code->count[len];
    if (left < 0) return -1;
  }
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

// The next symbol of code, or -1 for a code it does not hold.
int inflate_decode(inflate_stream *s, const inflate_code *code) {
  const uint16_t entry = code->fast[s->bits & 511];
  if (entry != 0) {
    inflate_take(s, entry & 15);
    return entry >> 4;
  }
  uint32_t value = 0;
  uint32_t first = 0;
  uint32_t index = 0;
  for (int len = 1; len < 16; ++len) {
    value |= static_cast<uint32_t>(s->bits >> (len - 1)) & 1;
    const uint32_t count = code->count[len];
    if (value - first < count) {
      inflate_take(s, len);
      return code->symbols[index + value - first];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

void inflate_fixed_codes(inflate_stream *s) {
  unsigned char *lengths = s->lengths;
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  inflate_build(&s->literal, lengths, 288);
  memset(lengths, 5, 30);
  inflate_build(&s->distance, lengths, 30);
}

// RFC 1950, 9: the Adler-32 sums, reduced at least every 5552 bytes (the
// most that cannot overflow 32 bits).
void inflate_adler(uint32_t *a, uint32_t *b, const unsigned char *bytes, size_t size) {
  constexpr uint32_t base = 65521;
  constexpr size_t nmax = 5552;
  size_t since = 0;
  for (size_t i = 0; i < size; ++i) {
    *a += bytes[i];
    *b += *a;
    if (++since == nmax) {
      *a %= base;
      *b %= base;
      since = 0;
    }
  }
  *a %= base;
  *b %= base;
}

// The output of one call.
struct inflate_output {
  unsigned char *bytes;
  size_t size;
  size_t made;
};

void inflate_put(inflate_stream *s, inflate_output *out, unsigned char byte) {
  out->bytes[out->made++] = byte;
  s->window[s->produced++ & window_mask] = byte;
}

// One unit of the stage the stream is at: 1 to go on, 0 to return with
// inflate_more, -1 when the stream is damaged.
int inflate_unit(inflate_stream *s, inflate_input *in, inflate_output *out) {
  switch (s->stage) {
    case stage_zlib_header: {
      if (!inflate_gather(s, in)) return 0;
      const uint32_t cmf = inflate_take(s, 8);
      const uint32_t flg = inflate_take(s, 8);
      // Method 8 (deflate), a window of at most 32 KiB, the check, and no
      // preset dictionary.
      if (s->bit_count < 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 ||
          (flg & 0x20) != 0)
        return -1;
      s->stage = stage_block_header;
      return 1;
    }
    case stage_block_header: {
      if (!inflate_gather(s, in)) return 0;
      s->last_block = inflate_take(s, 1) != 0;
      const uint32_t type = inflate_take(s, 2);
      if (s->bit_count < 0 || type == 3) return -1;
      if (type == 0) {
        inflate_take(s, s->bit_count & 7);  // to the byte boundary
        s->stage = stage_stored_length;
      } else if (type == 1) {
        inflate_fixed_codes(s);
        s->stage = stage_codes;
      } else {
        s->stage = stage_table_counts;
      }
      return 1;
    }
    case stage_stored_length: {
      if (!inflate_gather(s, in)) return 0;
      const uint32_t len = inflate_take(s, 16);
      const uint32_t nlen = inflate_take(s, 16);
      if (s->bit_count < 0 || (len ^ 0xFFFF) != nlen) return -1;
      s->stored_left = len;
      s->stage = stage_stored_copy;
      return 1;
    }
    case stage_stored_copy: {
      while (s->stored_left > 0 && out->made < out->size) {
        if (s->bit_count >= 8) {
          inflate_put(s, out, static_cast<unsigned char>(inflate_take(s, 8)));
        } else if (in->used < in->size) {
          inflate_put(s, out, in->bytes[in->used++]);
        } else {
          return in->ends ? -1 : 0;
        }
        --s->stored_left;
      }
      if (s->stored_left > 0) return 0;
      s->stage = s->last_block ? stage_trailer : stage_block_header;
      return 1;
    }
    case stage_table_counts: {
      if (!inflate_gather(s, in)) return 0;
      s->literal_codes = inflate_take(s, 5) + 257;
      s->distance_codes = inflate_take(s, 5) + 1;
      s->length_codes = inflate_take(s, 4) + 4;
      if (s->bit_count < 0 || s->literal_codes > 286 || s->distance_codes > 30) return -1;
      memset(s->lengths, 0, sizeof s->lengths);
      s->lengths_read = 0;
      s->stage = stage_length_code;
      return 1;
    }
    case stage_length_code: {
      if (!inflate_gather(s, in)) return 0;
      // Up to 16 at a time: 48 bits.
      for (int i = 0; i < 16 && s->lengths_read < s->length_codes; ++i)
        s->lengths[length_order[s->lengths_read++]] = static_cast<unsigned char>(inflate_take(s, 3));
      if (s->bit_count < 0) return -1;
      if (s->lengths_read < s->length_codes) return 1;
      // The code lengths' code is kept in the distance code until the
      // lengths are read.
      if (inflate_build(&s->distance, s->lengths, 19) != 0) return -1;
      memset(s->lengths, 0, sizeof s->lengths);
      s->lengths_read = 0;
      s->stage = stage_lengths;
      return 1;
    }
    case stage_lengths: {
      if (!inflate_gather(s, in)) return 0;
      const uint32_t total = s->literal_codes + s->distance_codes;
      const int symbol = inflate_decode(s, &s->distance);
      if (symbol < 0) return -1;
      uint32_t repeat = 1;
      unsigned char value = static_cast<unsigned char>(symbol);
      if (symbol == 16) {
        if (s->lengths_read == 0) return -1;
        value = s->lengths[s->lengths_read - 1];
        repeat = 3 + inflate_take(s, 2);
      } else if (symbol == 17) {
        value = 0;
        repeat = 3 + inflate_take(s, 3);
      } else if (symbol == 18) {
        value = 0;
        repeat = 11 + inflate_take(s, 7);
      }
      if (s->bit_count < 0 || s->lengths_read + repeat > total) return -1;
      memset(s->lengths + s->lengths_read, value, repeat);
      s->lengths_read += repeat;
      if (s->lengths_read < total) return 1;
      if (s->lengths[256] == 0) return -1;  // a block must be able to end
      if (inflate_build(&s->literal, s->lengths, s->literal_codes) != 0 ||
          inflate_build(&s->distance, s->lengths + s->literal_codes, s->distance_codes) != 0)
        return -1;
      s->stage = stage_codes;
      return 1;
    }
    case stage_codes: {
      if (out->made >= out->size) return 0;
      if (!inflate_gather(s, in)) return 0;
      const int symbol = inflate_decode(s, &s->literal);
      if (symbol < 0 || s->bit_count < 0) return -1;
      if (symbol < 256) {
        inflate_put(s, out, static_cast<unsigned char>(symbol));
        return 1;
      }
      if (symbol == 256) {
        s->stage = s->last_block ? stage_trailer : stage_block_header;
        return 1;
      }
      const int length_index = symbol - 257;
      if (length_index >= 29) return -1;
      const uint32_t length = length_base[length_index] + inflate_take(s, length_extra[length_index]);
      const int distance_index = inflate_decode(s, &s->distance);
      if (distance_index < 0 || distance_index >= 30) return -1;
      const uint32_t distance =
          distance_base[distance_index] + inflate_take(s, distance_extra[distance_index]);
      if (s->bit_count < 0 || distance > s->produced) return -1;
      s->copy_length = length;
      s->copy_distance = distance;
      s->stage = stage_copy;
      return 1;
    }
    case stage_copy: {
      while (s->copy_length > 0 && out->made < out->size) {
        inflate_put(s, out, s->window[(s->produced - s->copy_distance) & window_mask]);
        --s->copy_length;
      }
      if (s->copy_length > 0) return 0;
      s->stage = stage_codes;
      return 1;
    }
    case stage_trailer: {
      if (s->format == inflate_zlib) {
        inflate_take(s, s->bit_count & 7);
        if (!inflate_gather(s, in)) return 0;
        uint32_t check = 0;
        for (int i = 0; i < 4; ++i) check = check << 8 | inflate_take(s, 8);
        if (s->bit_count < 0) return -1;
        // The sums so far, with this call's output yet to be added.
        uint32_t a = s->adler_a;
        uint32_t b = s->adler_b;
        inflate_adler(&a, &b, out->bytes, out->made);
        const uint32_t sum = b << 16 | a;
        if (check != sum) return -1;
      }
      s->stage = stage_done;
      return 1;
    }
    default:
      return -1;
  }
}

}  // namespace

void inflate_begin(inflate_stream *stream, int format) {
  stream->format = format;
  stream->stage = format == inflate_zlib ? stage_zlib_header : stage_block_header;
  stream->bits = 0;
  stream->bit_count = 0;
  stream->last_block = false;
  stream->stored_left = 0;
  stream->copy_length = 0;
  stream->copy_distance = 0;
  stream->produced = 0;
  stream->adler_a = 1;
  stream->adler_b = 0;
}

int inflate_step(inflate_stream *stream, const unsigned char *input, size_t input_size,
                 bool input_ends, size_t *input_used, unsigned char *output, size_t output_size,
                 size_t *output_made) {
  inflate_input in = {input, input_size, 0, input_ends};
  inflate_output out = {output, output_size, 0};
  int result = 1;
  while (result > 0 && stream->stage != stage_done && stream->stage != stage_damaged)
    result = inflate_unit(stream, &in, &out);
  if (result < 0) stream->stage = stage_damaged;
  if (stream->format == inflate_zlib)
    inflate_adler(&stream->adler_a, &stream->adler_b, out.bytes, out.made);
  *output_made = out.made;
  if (stream->stage == stage_done) {
    // Whole bytes gathered past the end belong to what follows the stream.
    const size_t extra = static_cast<size_t>(stream->bit_count / 8);
    in.used -= extra < in.used ? extra : in.used;
    stream->bits = 0;
    stream->bit_count = 0;
  }
  *input_used = in.used;
  if (stream->stage == stage_done) return inflate_done;
  if (stream->stage == stage_damaged) return inflate_damaged;
  return inflate_more;
}

int inflate_whole(const unsigned char *input, size_t input_size, int format,
                  unsigned char *output, size_t output_size, size_t *output_made) {
  inflate_stream stream;
  inflate_begin(&stream, format);
  size_t used = 0;
  const int result =
      inflate_step(&stream, input, input_size, true, &used, output, output_size, output_made);
  // Input that ends inside the stream, with room left, is damage.
  if (result == inflate_more && *output_made < output_size) return inflate_damaged;
  return result;
}
