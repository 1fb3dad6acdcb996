/*
 * Runs the one-call decoder and the incremental one over the same streams and expects the same
 * verdict from both. Well-formed streams are made by Python's zlib, run through the shell over a
 * payload written to a temporary directory, so python3 must be there to run; the rest are packed
 * bit by bit, so that one chosen field can be wrong. A helper feeds the incremental decoder pieces
 * of chosen sizes and moves on by the input it reports as used, which makes it stop and resume in
 * the middle of a stream.
 */
#include "dos/codecs/inflate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

// Streams come from Python's zlib, so that what is decoded was made by an
// encoder other than the one these tests would imply; the damaged and
// hand-made streams are built bit by bit below.
namespace {

// payload compressed by Python's zlib at level with wbits (negative: a
// bare stream; 9 to 15: zlib-wrapped with that window).
std::string python_deflate(const std::string &payload, int level, int wbits) {
  // Payload and stream travel through files rather than through the command line, which carries
  // only quoted paths and two numbers, so the payload may hold bytes of any value.
  const std::string dir = temp_tree_make();
  write_whole_file(dir + "/payload", payload);
  const std::string command =
      "python3 -c 'import sys, zlib; d = open(sys.argv[1], \"rb\").read(); "
      "c = zlib.compressobj(int(sys.argv[2]), zlib.DEFLATED, int(sys.argv[3])); "
      "open(sys.argv[4], \"wb\").write(c.compress(d) + c.flush())' " +
      shell_quoted(dir + "/payload") + " " + std::to_string(level) + " " + std::to_string(wbits) +
      " " + shell_quoted(dir + "/stream");
  std::string output;
  // An expectation rather than an assertion: a failed command is reported with its output, and the
  // directory is still removed below.
  EXPECT_EQ(run_shell(command, &output), 0) << output;
  std::string stream = read_whole_file(dir + "/stream");
  temp_tree_remove(dir);
  return stream;
}

// Text with matches near and far: lines that repeat after 200 bytes, 5
// KiB and 30 KiB, among bytes that do not.
std::string mixed_payload(size_t size) {
  // These first 30000 bytes also make the look-backs of 5000 and 29000 bytes below valid from the
  // first round. A size of 30000 or less returns a prefix of them alone, without the repeated
  // lines.
  std::string bytes = pattern_bytes("far", 30000);
  while (bytes.size() < size) {
    bytes += "line " + std::to_string(bytes.size() % 977) + " of the mixed payload\n";
    bytes += bytes.substr(bytes.size() - 5000, 40);
    bytes += pattern_bytes(std::to_string(bytes.size()), 300);
    // Appended at the very end, so the match lies exactly 29000 bytes back, inside the 32 KiB
    // window; 258 is the longest match DEFLATE can code.
    bytes += bytes.substr(bytes.size() - 29000, 258);
  }
  bytes.resize(size);
  return bytes;
}

// Decodes stream in pieces of at most in_piece bytes of input and
// out_piece of output: the status of the last call, the output in *out.
int decode_in_pieces(const std::string &stream, int format, size_t in_piece, size_t out_piece,
                     std::string *out) {
  inflate_stream state;
  inflate_begin(&state, format);
  std::vector<unsigned char> buffer(out_piece);
  size_t at = 0;
  // The bound turns a decoder that makes no progress into a result of inflate_more, which fails
  // the caller's check, instead of a test that hangs.
  for (int calls = 0; calls < 10000000; ++calls) {
    // Becomes 0 once all the input is taken. The calls go on with no input and input_ends true,
    // since output may still be waiting for room.
    const size_t n = std::min(in_piece, stream.size() - at);
    size_t used = 0;
    size_t made = 0;
    const int result =
        inflate_step(&state, reinterpret_cast<const unsigned char *>(stream.data()) + at, n,
                     at + n == stream.size(), &used, buffer.data(), buffer.size(), &made);
    EXPECT_LE(used, n);
    EXPECT_LE(made, buffer.size());
    at += used;
    // Appended before the result is looked at, because the call that ends the stream can also make
    // bytes.
    out->append(reinterpret_cast<const char *>(buffer.data()), made);
    if (result != inflate_more) return result;
  }
  return inflate_more;
}

struct python_case {
  const char *name;
  std::string payload;
  int level;
  int wbits;
};

TEST(Inflate, DecodesWhatPythonsZlibMakesWholeAndInPieces) {
  // Level 0 makes stored blocks, which hold at most 65535 bytes each, so the 150000-byte payload
  // needs at least three. The run of 70000 equal bytes is longer than the 32768-byte window, which
  // has to wrap.
  const std::vector<python_case> cases = {
      {"empty, stored", "", 0, -15},
      {"empty, zlib", "", 6, 15},
      {"one byte", "a", 6, -15},
      {"text that repeats, fastest", std::string(70000, 'x') + "end", 1, 15},
      {"stored blocks of bytes that do not repeat", pattern_bytes("stored", 150000), 0, 15},
      {"incompressible, best", pattern_bytes("random", 70000), 9, -15},
      {"far matches, default", mixed_payload(200000), 6, 15},
      {"far matches, best, bare", mixed_payload(120000), 9, -15},
      {"4 KiB window, as disk images use", mixed_payload(100000), 6, -12},
      {"smallest zlib window", mixed_payload(20000), 9, 9},
  };
  for (const python_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = python_deflate(c.payload, c.level, c.wbits);
    ASSERT_FALSE(stream.empty());
    const int format = c.wbits < 0 ? inflate_raw : inflate_zlib;
    // Ten bytes more than needed, so that a decoder making too much is caught by the comparison
    // and not hidden by a full buffer.
    std::string whole(c.payload.size() + 10, '\0');
    size_t made = 0;
    EXPECT_EQ(inflate_whole(reinterpret_cast<const unsigned char *>(stream.data()), stream.size(),
                            format, reinterpret_cast<unsigned char *>(whole.data()), whole.size(),
                            &made),
              inflate_done);
    whole.resize(made);
    EXPECT_TRUE(whole == c.payload);
    // One byte each way splits every field that is longer than a byte; a megabyte in with one byte
    // out makes the decoder hold back matches for want of room.
    const size_t pieces[][2] = {{1, 1}, {7, 300}, {4096, 65536}, {1 << 20, 1}};
    for (const auto &piece : pieces) {
      std::string out;
      EXPECT_EQ(decode_in_pieces(stream, format, piece[0], piece[1], &out), inflate_done)
          << piece[0] << " in, " << piece[1] << " out";
      EXPECT_TRUE(out == c.payload) << piece[0] << " in, " << piece[1] << " out";
    }
  }
}

TEST(Inflate, OutputStopsAtTheBoundAndGoesOnWhereItStopped) {
  const std::string payload = mixed_payload(50000);
  const std::string stream = python_deflate(payload, 6, -15);
  std::string out(20000, '\0');
  size_t made = 0;
  EXPECT_EQ(inflate_whole(reinterpret_cast<const unsigned char *>(stream.data()), stream.size(),
                          inflate_raw, reinterpret_cast<unsigned char *>(out.data()), out.size(),
                          &made),
            inflate_more);
  EXPECT_EQ(made, out.size());
  EXPECT_TRUE(out == payload.substr(0, out.size()));
}

TEST(Inflate, GivesBackInputAfterTheStreamTakenInTheSameCall) {
  const std::string stream = python_deflate(mixed_payload(5000), 6, 15) + "TRAILING";
  inflate_stream state;
  inflate_begin(&state, inflate_zlib);
  // Room for more than the 5000 bytes of payload, so the call reaches the end of the stream and
  // not the end of the output.
  std::string out(6000, '\0');
  size_t used = 0;
  size_t made = 0;
  EXPECT_EQ(inflate_step(&state, reinterpret_cast<const unsigned char *>(stream.data()),
                         stream.size(), true, &used, reinterpret_cast<unsigned char *>(out.data()),
                         out.size(), &made),
            inflate_done);
  EXPECT_EQ(used, stream.size() - 8);
  EXPECT_EQ(made, 5000u);
}

// Bits packed as DEFLATE packs them: values low bit first, Huffman codes
// high bit first.
struct bit_writer {
  std::string bytes;
  // Starts at 8, as if a byte had just been filled, so that the first bit written appends one.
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
  // Goes from the top bit down, one bit per put: code(1, 7) writes six zeros and then a one.
  void code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  }
  // A fixed-code literal (RFC 1951, 3.2.6).
  void literal(unsigned char byte) {
    // Bytes from 144 up take 9 bits: 0xE9 is 233, so its code is 0x190 + 89 = 489. 'a' is 97 and
    // takes the 8-bit code 0x30 + 97 = 145.
    if (byte < 144)
      code(0x30 + byte, 8);
    else
      code(0x190 + byte - 144, 9);
  }
};

struct damage_case {
  const char *name;
  std::string stream;
  int format;
};

// The body writes its own end-of-block code, code(0, 7), or leaves it out to make a block that
// never ends. Bits left over in the last byte stay zero.
std::string fixed_block(void (*body)(bit_writer *)) {
  bit_writer w;
  w.put(1, 1);  // last block
  w.put(1, 2);  // fixed codes
  body(&w);
  return w.bytes;
}

TEST(Inflate, RefusesDamagedStreams) {
  const std::string good = python_deflate(mixed_payload(3000), 6, 15);
  std::string bad_check = good;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  std::string bad_dynamic = python_deflate(mixed_payload(3000), 6, -15);
  bad_dynamic[1] = static_cast<char>(0xFF);  // the code lengths over-subscribe
  // Strings with zero bytes inside are given their length, as they would otherwise be cut at the
  // first zero. The header 0x789d leaves 1 when divided by 31 and so fails its check, while 0x78bb
  // divides evenly and is refused for its dictionary bit. In the stored blocks a length of 5 needs
  // the complement 0xfffa.
  const std::vector<damage_case> cases = {
      {"check value wrong", bad_check, inflate_zlib},
      {"cut short", good.substr(0, good.size() / 2), inflate_zlib},
      {"trailer cut short", good.substr(0, good.size() - 2), inflate_zlib},
      {"method not deflate", "\x77\x9c", inflate_zlib},
      {"header check wrong", std::string("\x78\x9d\x03\x00", 4), inflate_zlib},
      {"preset dictionary", std::string("\x78\xbb\x03\x00", 4), inflate_zlib},
      {"block type 3", "\x07", inflate_raw},
      {"stored length and its complement disagree", std::string("\x01\x05\x00\xfb\xfe" "abcde", 10),
       inflate_raw},
      {"stored block cut short", std::string("\x01\x05\x00\xfa\xff" "abc", 8), inflate_raw},
      {"distance before the start",
       fixed_block([](bit_writer *w) {
         w->literal('a');
         w->code(1, 7);  // length 3
         // Only one byte has been made by now, so a distance of 2 points before the start of the
         // output.
         w->code(1, 5);  // distance 2
         w->code(0, 7);
       }),
       inflate_raw},
      {"distance code 30",
       fixed_block([](bit_writer *w) {
         w->literal('a');
         w->code(1, 7);
         // Five bits can hold 30 and 31, but DEFLATE defines distances only for codes 0 to 29.
         w->code(30, 5);
         w->code(0, 7);
       }),
       inflate_raw},
      {"length code 286",
       fixed_block([](bit_writer *w) {
         // The fixed codes of symbols 280 to 287 run from 0xC0 in 8 bits, so this is 286, which
         // stands for no length.
         w->code(0xC0 + 6, 8);
         w->code(0, 7);
       }),
       inflate_raw},
      {"no end of block", fixed_block([](bit_writer *w) { w->literal('a'); }), inflate_raw},
      {"dynamic code lengths damaged", bad_dynamic, inflate_raw},
      {"empty input", "", inflate_raw},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than any payload here, so a full output cannot answer inflate_more before the damage
    // is met.
    unsigned char out[8192];
    size_t made = 0;
    EXPECT_EQ(inflate_whole(reinterpret_cast<const unsigned char *>(c.stream.data()),
                            c.stream.size(), c.format, out, sizeof out, &made),
              inflate_damaged);
    std::string pieces;
    EXPECT_EQ(decode_in_pieces(c.stream, c.format, 1, 7, &pieces), inflate_damaged);
  }
}

TEST(Inflate, HandMadeFixedBlockWithAnOverlappingCopy) {
  // "ab" then length 5 at distance 2: "abababa".
  const std::string stream = fixed_block([](bit_writer *w) {
    w->literal('a');
    w->literal('b');
    // Seven-bit fixed codes count up from symbol 256, so 3 is 259. With one byte of output a call,
    // the copy of 5 is spread over several calls and reads bytes that it has made itself.
    w->code(3, 7);  // length code 259: 5
    w->code(1, 5);  // distance 2
    w->literal(0xE9);
    w->code(0, 7);
  });
  std::string out;
  EXPECT_EQ(decode_in_pieces(stream, inflate_raw, 1, 1, &out), inflate_done);
  EXPECT_EQ(out, "abababa\xE9");
}

TEST(Inflate, ADamagedStreamStaysDamaged) {
  inflate_stream state;
  inflate_begin(&state, inflate_raw);
  const unsigned char type3 = 0x07;
  unsigned char out[16];
  size_t used = 0;
  size_t made = 0;
  EXPECT_EQ(inflate_step(&state, &type3, 1, true, &used, out, sizeof out, &made), inflate_damaged);
  // A valid last block of no bytes, which a fresh raw stream would accept; only the state kept
  // from the first call can make it damaged.
  const unsigned char stored_empty[] = {0x01, 0x00, 0x00, 0xff, 0xff};
  EXPECT_EQ(inflate_step(&state, stored_empty, sizeof stored_empty, true, &used, out, sizeof out,
                         &made),
            inflate_damaged);
}

}  // namespace
