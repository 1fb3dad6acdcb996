#include "crc32/crc32.h"

#include "crc32/crc32_fold.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t crc32_of_stream(const std::string &bytes, int *error) {
  FILE *stream = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  if (bytes.empty()) stream = fopen("/dev/null", "rb");  // fmemopen refuses size 0
  uint32_t crc = 0;
  *error = crc32_stream(stream, &crc);
  fclose(stream);
  return crc;
}

TEST(Crc32Table, FollowsItsRule) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t expected = n;
    for (int bit = 0; bit < 8; ++bit)
      expected = (expected & 1u) ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
    EXPECT_EQ(crc32_table[n], expected) << n;
  }
}

// Values from zlib's crc32, complemented; lengths around the chunk size
// show that chunking never shows in the value.
TEST(Crc32Stream, KnownValues) {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  const struct {
    std::string bytes;
    uint32_t expected;
  } cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"a", 0x174841BCu},
      {"123456789", 0x340BC6D9u},
      {high, 0xB9B60F62u},
      {pattern_bytes("known values", 8191), 0xF303EB16u},
      {pattern_bytes("known values", 8192), 0xC4924953u},
      {pattern_bytes("known values", 8193), 0xE6A7CE48u},
      {pattern_bytes("known values", 16384), 0x57878AF8u},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    int error = -1;
    EXPECT_EQ(crc32_of_stream(c.bytes, &error), c.expected);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(crc32_bitwise(c.bytes), c.expected);
  }
}

TEST(Crc32Block, FoldsInOrderAndZeroKeepsTheRegister) {
  const std::string bytes = pattern_bytes("split", 8192);
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  EXPECT_EQ(crc32_block(data, 0, 0x12345678u), 0x12345678u);
  uint32_t split = crc32_block(data, 1000, crc32_initial);
  split = crc32_block(data + 1000, 8192 - 1000, split);
  EXPECT_EQ(split, crc32_block(data, 8192, crc32_initial));
  EXPECT_EQ(split, crc32_bitwise(bytes));
}

// A stream that delivers its bytes and then fails instead of ending.
struct failing_source {
  std::string bytes;
  size_t at;
};

ssize_t failing_read(void *cookie, char *buffer, size_t size) {
  auto *source = static_cast<failing_source *>(cookie);
  if (source->at == source->bytes.size()) return -1;
  size_t n = std::min(size, source->bytes.size() - source->at);
  std::copy_n(source->bytes.data() + source->at, n, buffer);
  source->at += n;
  return static_cast<ssize_t>(n);
}

TEST(Crc32Stream, ReadErrorKeepsTheBytesDelivered) {
  for (size_t delivered : {size_t{0}, size_t{100}, size_t{8192}, size_t{20000}}) {
    SCOPED_TRACE(delivered);
    failing_source source{pattern_bytes("delivered", delivered), 0};
    FILE *stream = fopencookie(&source, "rb", {failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    uint32_t crc = 0;
    EXPECT_NE(crc32_stream(stream, &crc), 0);
    EXPECT_EQ(crc, crc32_bitwise(source.bytes));
    fclose(stream);
  }
}

// Each fold, forced in turn, against the byte-at-a-time reference: every
// length from 0 to 768 at every alignment from 0 to 15, with a random
// starting register, and whole chunks. 768 bytes take the widest fold
// (256 bytes a step) through its first step, its loop and every remainder
// after it.
class Crc32Folds : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    saved = crc32_fold_in_use();
    if (crc32_choose_fold(GetParam()) != 0) GTEST_SKIP() << "this CPU lacks the fold";
  }
  void TearDown() override { crc32_choose_fold(saved); }
  int saved = 0;
};

uint32_t reference(const unsigned char *bytes, int16_t count, uint32_t crc) {
  for (int16_t i = 0; i < count; ++i) crc = (crc >> 8) ^ crc32_table[(crc ^ bytes[i]) & 0xFFu];
  return crc;
}

TEST_P(Crc32Folds, AgreeWithTheReference) {
  EXPECT_EQ(crc32_fold_in_use(), GetParam());
  std::mt19937 random(12345);
  std::vector<unsigned char> bytes(crc32_chunk + 16);
  for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
  for (int align = 0; align < 16; ++align)
    for (int16_t length = 0; length <= 768; ++length) {
      uint32_t start = static_cast<uint32_t>(random());
      ASSERT_EQ(crc32_block(bytes.data() + align, length, start),
                reference(bytes.data() + align, length, start))
          << "alignment " << align << ", length " << length;
    }
  for (int block = 0; block < 4; ++block) {
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
    const int16_t whole = crc32_chunk;
    EXPECT_EQ(crc32_block(bytes.data() + block, whole, crc32_initial),
              reference(bytes.data() + block, whole, crc32_initial));
  }
  EXPECT_EQ(crc32_block(reinterpret_cast<const unsigned char *>("123456789"), 9, crc32_initial),
            0x340BC6D9u);
}

std::string fold_name(const testing::TestParamInfo<int> &info) {
  return crc32_folds[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(EveryFold, Crc32Folds, testing::Range(0, crc32_fold_count), fold_name);

TEST(Crc32FoldChoice, StartUpPicksTheFastestTheCpuHas) {
  // Nothing has forced a fold in this test, and the start-up choice is the
  // last one this CPU can take.
  int best = crc32_fold_in_use();
  EXPECT_NE(crc32_choose_fold(best), -1);
  for (int faster = best + 1; faster < crc32_fold_count; ++faster)
    EXPECT_NE(crc32_choose_fold(faster), 0) << crc32_folds[faster].name;
  EXPECT_EQ(crc32_choose_fold(crc32_fold_count), -1);
  EXPECT_EQ(crc32_choose_fold(-1), -1);
  EXPECT_EQ(crc32_fold_in_use(), best);
}

}  // namespace
