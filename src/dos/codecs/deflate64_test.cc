#include "dos/codecs/deflate64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "zip_fixtures.h"

// Plain streams come from Python's zlib and Deflate64 ones from 7-Zip, so
// that what is decoded was made by an encoder other than the one these
// tests would imply; the damaged and hand-made streams are built bit by
// bit below.
namespace {

// payload compressed by Python's zlib at level, as a bare stream with a
// window of 2^window_bits bytes.
std::string python_deflate(const std::string &payload, int level, int window_bits) {
  const std::string dir = temp_tree_make();
  write_whole_file(dir + "/payload", payload);
  const std::string command =
      "python3 -c 'import sys, zlib; d = open(sys.argv[1], \"rb\").read(); "
      "c = zlib.compressobj(int(sys.argv[2]), zlib.DEFLATED, -int(sys.argv[3])); "
      "open(sys.argv[4], \"wb\").write(c.compress(d) + c.flush())' " +
      shell_quoted(dir + "/payload") + " " + std::to_string(level) + " " +
      std::to_string(window_bits) + " " + shell_quoted(dir + "/stream");
  std::string output;
  EXPECT_EQ(run_shell(command, &output), 0) << output;
  std::string stream = read_whole_file(dir + "/stream");
  temp_tree_remove(dir);
  return stream;
}

// Text with matches near and far: lines that repeat after 200 bytes, 5
// KiB and 30 KiB, among bytes that do not.
std::string mixed_payload(size_t size) {
  std::string bytes = pattern_bytes("far", 30000);
  while (bytes.size() < size) {
    bytes += "line " + std::to_string(bytes.size() % 977) + " of the mixed payload\n";
    bytes += bytes.substr(bytes.size() - 5000, 40);
    bytes += pattern_bytes(std::to_string(bytes.size()), 300);
    bytes += bytes.substr(bytes.size() - 29000, 258);
  }
  bytes.resize(size);
  return bytes;
}

// Decodes stream in pieces of at most in_piece bytes of input and
// out_piece of output: the status of the last call, the output in *out.
int decode_in_pieces(const std::string &stream, int kind, size_t in_piece, size_t out_piece,
                     std::string *out) {
  static deflate64_stream state;
  deflate64_begin(&state, kind);
  std::vector<unsigned char> buffer(out_piece);
  size_t at = 0;
  for (int calls = 0; calls < 10000000; ++calls) {
    const size_t n = std::min(in_piece, stream.size() - at);
    size_t used = 0;
    size_t made = 0;
    const int result =
        deflate64_step(&state, reinterpret_cast<const unsigned char *>(stream.data()) + at, n,
                       at + n == stream.size(), &used, buffer.data(), buffer.size(), &made);
    EXPECT_LE(used, n);
    EXPECT_LE(made, buffer.size());
    at += used;
    out->append(reinterpret_cast<const char *>(buffer.data()), made);
    if (result != deflate64_more) return result;
  }
  return deflate64_more;
}

// The whole stream in one call with room for room bytes.
int decode_whole(const std::string &stream, int kind, size_t room, std::string *out) {
  return decode_in_pieces(stream, kind, stream.size() + 1, room, out);
}

// Decoded whole, and in pieces from one byte at a time up, each the same.
void expect_decodes(const std::string &stream, int kind, const std::string &expected) {
  const size_t pieces[][2] = {{1 << 30, expected.size() + 10}, {1, 1}, {7, 300}, {4096, 65536},
                              {1 << 20, 1}};
  for (const auto &piece : pieces) {
    std::string out;
    EXPECT_EQ(decode_in_pieces(stream, kind, piece[0], piece[1], &out), deflate64_done)
        << piece[0] << " in, " << piece[1] << " out";
    EXPECT_TRUE(out == expected) << piece[0] << " in, " << piece[1] << " out: " << out.size()
                                 << " bytes of " << expected.size();
  }
}

struct python_case {
  const char *name;
  std::string payload;
  int level;
  int window_bits;
};

TEST(Deflate64, PlainDecodesWhatPythonsZlibMakesWholeAndInPieces) {
  const std::vector<python_case> cases = {
      {"empty, stored", "", 0, 15},
      {"empty", "", 6, 15},
      {"one byte", "a", 6, 15},
      {"text that repeats, fastest", std::string(70000, 'x') + "end", 1, 15},
      {"stored blocks of bytes that do not repeat", pattern_bytes("stored", 150000), 0, 15},
      {"incompressible, best", pattern_bytes("random", 70000), 9, 15},
      {"far matches, default", mixed_payload(200000), 6, 15},
      {"far matches, best", mixed_payload(120000), 9, 15},
      {"4 KiB window, as disk images use", mixed_payload(100000), 6, 12},
      {"smallest window", mixed_payload(20000), 9, 9},
  };
  for (const python_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = python_deflate(c.payload, c.level, c.window_bits);
    ASSERT_FALSE(stream.empty());
    expect_decodes(stream, deflate64_plain, c.payload);
  }
}

TEST(Deflate64, OutputStopsAtTheBoundAndGoesOnWhereItStopped) {
  const std::string payload = mixed_payload(50000);
  const std::string stream = python_deflate(payload, 6, 15);
  for (const size_t room : {size_t{20000}, payload.size()}) {
    SCOPED_TRACE(room);
    static deflate64_stream state;
    deflate64_begin(&state, deflate64_plain);
    std::string out(room, '\0');
    size_t used = 0;
    size_t made = 0;
    const int first = deflate64_step(&state, reinterpret_cast<const unsigned char *>(stream.data()),
                                     stream.size(), true, &used,
                                     reinterpret_cast<unsigned char *>(out.data()), out.size(), &made);
    EXPECT_EQ(made, room);
    EXPECT_TRUE(out == payload.substr(0, room));
    // A stream that ends just as the output fills has ended.
    EXPECT_EQ(first, room == payload.size() ? deflate64_done : deflate64_more);
    if (first != deflate64_more) continue;
    std::string rest(payload.size(), '\0');
    size_t more_used = 0;
    EXPECT_EQ(deflate64_step(&state, reinterpret_cast<const unsigned char *>(stream.data()) + used,
                             stream.size() - used, true, &more_used,
                             reinterpret_cast<unsigned char *>(rest.data()), rest.size(), &made),
              deflate64_done);
    rest.resize(made);
    EXPECT_TRUE(out + rest == payload);
  }
}

TEST(Deflate64, GivesBackInputAfterTheStreamTakenInTheSameCall) {
  const std::string stream = python_deflate(mixed_payload(5000), 6, 15) + "TRAILING";
  static deflate64_stream state;
  deflate64_begin(&state, deflate64_plain);
  std::string out(6000, '\0');
  size_t used = 0;
  size_t made = 0;
  EXPECT_EQ(deflate64_step(&state, reinterpret_cast<const unsigned char *>(stream.data()),
                           stream.size(), true, &used, reinterpret_cast<unsigned char *>(out.data()),
                           out.size(), &made),
            deflate64_done);
  EXPECT_EQ(used, stream.size() - 8);
  EXPECT_EQ(made, 5000u);
}

// Bits packed as DEFLATE packs them: values low bit first, Huffman codes
// high bit first.
struct bit_writer {
  std::string bytes;
  int used = 8;
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bytes.push_back('\0');
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (1 << used));
      ++used;
    }
  }
  void code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  }
  // Fixed codes (RFC 1951, 3.2.6): a literal, a length code, a distance code.
  void literal(unsigned char byte) {
    if (byte < 144)
      code(0x30 + byte, 8);
    else
      code(0x190 + byte - 144, 9);
  }
  void length(uint32_t symbol) {
    if (symbol < 280)
      code(symbol - 256, 7);
    else
      code(0xC0 + symbol - 280, 8);
  }
  void distance(uint32_t index) { code(index, 5); }
  void end_block() { length(256); }
  // A stored block of bytes.
  void stored(const std::string &data, bool last) {
    put(last ? 1 : 0, 1);
    put(0, 2);
    used = 8;
    put(static_cast<uint32_t>(data.size()), 16);
    put(static_cast<uint32_t>(data.size()) ^ 0xFFFF, 16);
    bytes += data;
  }
  // The header of a dynamic block with these code lengths: the code
  // lengths' code gives 0 to 15 four bits each.
  void dynamic(const std::vector<int> &literal, const std::vector<int> &distance) {
    put(1, 1);
    put(2, 2);
    put(static_cast<uint32_t>(literal.size() - 257), 5);
    put(static_cast<uint32_t>(distance.size() - 1), 5);
    put(19 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (const int symbol : order) put(symbol < 16 ? 4 : 0, 3);
    for (const int len : literal) code(static_cast<uint32_t>(len), 4);
    for (const int len : distance) code(static_cast<uint32_t>(len), 4);
  }
};

std::string fixed_block(void (*body)(bit_writer *)) {
  bit_writer w;
  w.put(1, 1);  // last block
  w.put(1, 2);  // fixed codes
  body(&w);
  return w.bytes;
}

// A literal/length code of 'a' and the end of block, one bit each, and
// the distance lengths given: the block holds "a" and ends.
std::string one_letter_block(const std::vector<int> &distance) {
  std::vector<int> literal(257, 0);
  literal['a'] = 1;
  literal[256] = 1;
  bit_writer w;
  w.dynamic(literal, distance);
  w.code(0, 1);  // 'a'
  w.code(1, 1);  // end of block
  return w.bytes;
}

struct damage_case {
  const char *name;
  std::string stream;
};

// Each refused by zlib's raw inflate as well (a case added here is best
// checked against python3 -c 'zlib.decompress(..., -15)').
TEST(Deflate64, PlainRefusesDamagedStreams) {
  std::string bad_dynamic = python_deflate(mixed_payload(3000), 6, 15);
  bad_dynamic[1] = static_cast<char>(0xFF);  // the code lengths over-subscribe
  std::vector<int> incomplete_literal(257, 0);
  incomplete_literal['a'] = 2;
  incomplete_literal[256] = 2;
  bit_writer incomplete;
  incomplete.dynamic(incomplete_literal, {1});
  incomplete.code(0, 2);
  incomplete.code(1, 2);
  const std::vector<damage_case> cases = {
      {"block type 3", "\x07"},
      {"stored length and its complement disagree", std::string("\x01\x05\x00\xfb\xfe" "abcde", 10)},
      {"stored block cut short", std::string("\x01\x05\x00\xfa\xff" "abc", 8)},
      {"distance before the start", fixed_block([](bit_writer *w) {
         w->literal('a');
         w->length(257);
         w->distance(1);  // distance 2
         w->end_block();
       })},
      {"distance code 30", fixed_block([](bit_writer *w) {
         w->literal('a');
         w->length(257);
         w->distance(30);
         w->end_block();
       })},
      {"length code 286", fixed_block([](bit_writer *w) {
         w->length(286);
         w->end_block();
       })},
      {"no end of block", fixed_block([](bit_writer *w) { w->literal('a'); })},
      {"dynamic code lengths damaged", bad_dynamic},
      {"incomplete literal/length code", incomplete.bytes},
      {"distance code of one code of 2 bits", one_letter_block({2})},
      {"distance code of two codes of 2 bits", one_letter_block({2, 2})},
      {"31 distance codes", one_letter_block(std::vector<int>(31, 5))},
      {"empty input", ""},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole;
    EXPECT_EQ(decode_whole(c.stream, deflate64_plain, 8192, &whole), deflate64_damaged);
    std::string pieces;
    EXPECT_EQ(decode_in_pieces(c.stream, deflate64_plain, 1, 7, &pieces), deflate64_damaged);
  }
}

// Incomplete codes zlib takes: a distance code that is empty or one code
// of 1 bit, and a literal/length code of the end of block alone.
TEST(Deflate64, TakesTheIncompleteCodesZlibTakes) {
  expect_decodes(one_letter_block({0}), deflate64_plain, "a");
  expect_decodes(one_letter_block({1}), deflate64_plain, "a");
  expect_decodes(one_letter_block({0, 1}), deflate64_plain, "a");
  std::vector<int> only_end(257, 0);
  only_end[256] = 1;
  bit_writer w;
  w.dynamic(only_end, {0});
  w.code(0, 1);
  expect_decodes(w.bytes, deflate64_plain, "");
}

TEST(Deflate64, HandMadeFixedBlockWithAnOverlappingCopy) {
  // "ab" then length 5 at distance 2: "abababa".
  const std::string stream = fixed_block([](bit_writer *w) {
    w->literal('a');
    w->literal('b');
    w->length(259);  // 5
    w->distance(1);  // 2
    w->literal(0xE9);
    w->end_block();
  });
  expect_decodes(stream, deflate64_plain, "abababa\xE9");
}

// Length code 285 with and without its 16 extra bits: 'a', then 285 at
// distance 1 with the extra bits given.
std::string run_of_a(bool extra_bits, uint32_t extra) {
  bit_writer w;
  w.put(1, 1);
  w.put(1, 2);
  w.literal('a');
  w.length(285);
  if (extra_bits) w.put(extra, 16);
  w.distance(0);
  w.literal('z');
  w.end_block();
  return w.bytes;
}

TEST(Deflate64, LengthCode285IsThreeAndSixteenBitsInDeflate64And258InDeflate) {
  expect_decodes(run_of_a(false, 0), deflate64_plain, std::string(259, 'a') + "z");
  expect_decodes(run_of_a(true, 0), deflate64_enhanced, std::string(4, 'a') + "z");
  expect_decodes(run_of_a(true, 997), deflate64_enhanced, std::string(1001, 'a') + "z");
  // The longest copy, longer than the window itself.
  expect_decodes(run_of_a(true, 0xFFFF), deflate64_enhanced, std::string(65539, 'a') + "z");
}

// 64 KiB of bytes that do not repeat in two stored blocks, then copies
// from 32769 and 65536 bytes back: distance codes 30 and 31, the least
// and the most each reaches, and a dynamic block of 32 distance codes.
TEST(Deflate64, DistanceCodes30And31ReachTheWholeWindow) {
  const std::string data = pattern_bytes("window", 65536);
  bit_writer w;
  w.stored(data.substr(0, 40000), false);
  w.stored(data.substr(40000), false);
  w.put(0, 1);
  w.put(1, 2);
  w.length(257);
  w.distance(30);
  w.put(0, 14);  // 32769
  w.length(258);
  w.distance(31);
  w.put(16383, 14);  // 65536
  w.end_block();
  // A dynamic block: symbols 0 to 225 of 8 bits, 226 to 285 of 9 (226
  // codes of 256 and 60 of 512 make the code whole), 32 distance codes
  // of 5 bits.
  std::vector<int> literal(286, 9);
  for (int i = 0; i < 226; ++i) literal[static_cast<size_t>(i)] = 8;
  w.dynamic(literal, std::vector<int>(32, 5));
  const auto nine_bits = [&w](uint32_t symbol) { w.code(452 + symbol - 226, 9); };
  nine_bits(257);  // length 3
  w.distance(31);
  w.put(0, 14);  // 49153
  nine_bits(256);
  std::string expected = data;
  const auto copy = [&expected](size_t length, size_t distance) {
    for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  copy(3, 32769);
  copy(4, 65536);
  copy(3, 49153);
  expect_decodes(w.bytes, deflate64_enhanced, expected);
  // Plain DEFLATE has neither.
  std::string out;
  EXPECT_EQ(decode_whole(w.bytes, deflate64_plain, expected.size() + 10, &out), deflate64_damaged);
}

// What 7-Zip writes as a Deflate64 ZIP entry: matches from up to 64 KiB
// back among bytes that do not repeat, and a long run.
TEST(Deflate64, DecodesWhat7ZipMakes) {
  const std::string far = pattern_bytes("seven", 40000);
  const std::string payload =
      far + pattern_bytes("zip", 20000) + far.substr(0, 9000) + far + std::string(70000, 'r');
  std::string stream;
  if (!zip_7zip_entry_data(payload, "Deflate64", &stream))
    GTEST_SKIP() << "7-Zip (7zz or 7z) is not installed: apt-get install 7zip";
  expect_decodes(stream, deflate64_enhanced, payload);
  // Its matches reach past 32 KiB, which plain DEFLATE cannot.
  std::string out;
  EXPECT_EQ(decode_whole(stream, deflate64_plain, payload.size() + 10, &out), deflate64_damaged);
}

TEST(Deflate64, ADamagedStreamStaysDamaged) {
  static deflate64_stream state;
  deflate64_begin(&state, deflate64_enhanced);
  const unsigned char type3 = 0x07;
  unsigned char out[16];
  size_t used = 0;
  size_t made = 0;
  EXPECT_EQ(deflate64_step(&state, &type3, 1, true, &used, out, sizeof out, &made),
            deflate64_damaged);
  const unsigned char stored_empty[] = {0x01, 0x00, 0x00, 0xff, 0xff};
  EXPECT_EQ(deflate64_step(&state, stored_empty, sizeof stored_empty, true, &used, out, sizeof out,
                           &made),
            deflate64_damaged);
}

}  // namespace
