// An entry's decoder going back and on through its data: by every method,
// a read from the place it goes to gives the bytes the data holds there,
// that place lies less than a span of places before the offset asked
// (stored data: at it), and what the places hold is taken from the
// layer's budget, within it however small.

#include "dos/codecs/zip_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_state.h"
#include "dos/testing/memory_host.h"
#include "zip_fixtures.h"

namespace {

// Lines that each differ, so that bytes read from a wrong place show,
// every 8 KiB of them followed by a run of a letter (runs more than 8
// times their length, by which the slower encoders here go quicker).
std::string numbered_lines(size_t size, size_t run) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) {
    std::string lines;
    for (size_t j = 0; lines.size() < 8192; ++j)
      lines += "line " + std::to_string(i * 1000 + j) + " of the data\n";
    text += lines.substr(0, 8192) + std::string(run, static_cast<char>('a' + i % 26));
  }
  text.resize(size);
  return text;
}

struct method_case {
  const char *what;
  int method;
  uint16_t flags;
  const std::string *bytes;
  std::string packed;
};

class ZipDecoder : public testing::Test {
 protected:
  // The data, packed by every method, once for all the tests.
  // bzip2's without runs: its blocks of 900 kB then give as much, not the
  // many times more a block of runs gives.
  static void SetUpTestSuite() {
    const size_t size = size_t{9} << 20;
    runs = numbered_lines(size, 57344);
    lines = numbered_lines(size, 0);
    cases = {{"stored", 0, 0, &runs, runs},
             {"shrunk", 1, 0, &runs, zip_shrink(runs)},
             {"imploded", 6, 6, &runs, zip_implode(runs, 6)},
             {"deflated", 8, 0, &runs, zip_deflate(runs)},
             {"bzip2", 12, 0, &lines, zip_bzip2(lines)}};
    std::string deflate64;
    if (zip_7zip_entry_data(runs, "Deflate64", &deflate64))
      cases.push_back({"Deflate64", 9, 0, &runs, deflate64});
  }
  void TearDown() override {
    EXPECT_EQ(dos_layer.held.taken, 0u) << "what the places took is given back";
    dos_layer.held.most = dos_held_max;
  }

  // Reads from at, where the decoder stands, to end: whether every byte
  // is the data's, bytes.
  static bool reads_alike(zip_decoder *decoder, const std::string &bytes, uint64_t at,
                          uint64_t end) {
    static unsigned char buffer[65536];
    while (at < end) {
      const long got =
          zip_decoder_read(decoder, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - at)));
      if (got <= 0 || bytes.compare(at, static_cast<size_t>(got),
                                    reinterpret_cast<const char *>(buffer), static_cast<size_t>(got)) != 0)
        return false;
      at += static_cast<uint64_t>(got);
    }
    return true;
  }

  static std::string runs, lines;
  static std::vector<method_case> cases;
};

std::string ZipDecoder::runs, ZipDecoder::lines;
std::vector<method_case> ZipDecoder::cases;

// With room in the budget the places lie less than a span apart; with
// little or none there are fewer, within it, and a read that goes back
// gives the data's bytes all the same.
TEST_F(ZipDecoder, GoesBackToTheNearestPlaceKeptWithinTheBudget) {
  for (const size_t room : {dos_held_max, size_t{100000}, size_t{0}}) {
    dos_layer.held.most = room;
    for (const method_case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
      const std::string &bytes = *c.bytes;
      uint64_t read = 0;
      dos_source *source = memory_source_make(c.packed, &read);
      zip_decoder *decoder = nullptr;
      ASSERT_EQ(zip_decoder_start(&decoder, source, 0, c.packed.size(), c.method, c.flags), 0);
      std::shared_ptr<zip_places> places = zip_places_make(c.method);
      uint64_t place = 1;
      ASSERT_EQ(zip_decoder_seek(decoder, places, 0, &place), 0);
      EXPECT_EQ(place, 0u);
      EXPECT_TRUE(reads_alike(decoder, bytes, 0, bytes.size()));
      size_t held = 0;
      const size_t kept = zip_places_count(places.get(), &held);
      EXPECT_EQ(dos_layer.held.taken, held);
      EXPECT_LE(held, room);
      const bool roomy = room == dos_held_max;
      if (c.method != 0 && roomy) {
        EXPECT_GE(kept, 2u);
      }
      // A block of bzip2 holds up to 900 kB; the others keep a place after
      // the first read past a span.
      const uint64_t most = c.method == 12 ? zip_bzip2_place_span + 900000 : zip_place_span + 65536;
      const uint64_t size = bytes.size();
      std::vector<uint64_t> offsets = {size - 1000};
      if (roomy) offsets = {size - 10, size / 2, 3, size * 3 / 4, size / 2 + 100, size - 1, 5 << 20};
      for (const uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        const uint64_t fetched = read;
        ASSERT_EQ(zip_decoder_seek(decoder, places, offset, &place), 0);
        ASSERT_LE(place, offset);
        if (c.method == 0) {
          EXPECT_EQ(place, offset);
        } else if (roomy) {
          EXPECT_LT(offset - place, most);
          // What was taken in was what lies between, and a chunk or two:
          // never the data from its start again.
          EXPECT_LT(read - fetched, c.packed.size() / 2 + 2 * sizeof(zip_input::chunk));
        }
        EXPECT_TRUE(reads_alike(decoder, bytes, place, std::min<uint64_t>(offset + 100, size)));
      }
      zip_decoder_end(decoder);
      places.reset();
      source->calls->close(source);
    }
  }
}

}  // namespace
