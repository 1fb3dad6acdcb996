// Exploding (ZIP method 6), from PKWARE's format notes. The data begins
// with the trees: the literals' (when general purpose bit 2 is set), the
// lengths' and the distances', each as a count of bytes less one, then
// bytes of (codes less one) << 4 | (bit length less one) over the symbols
// in order. Then, per step, one bit: 1 a literal (8 raw bits, or a code of
// the literal tree), 0 a match: the distance's low 6 bits (7 with the
// 8 KiB window) raw, its high 6 bits a code of the distance tree, then the
// length's code, 63 meaning 8 more raw bits are added; lengths start at 2,
// or 3 with a literal tree. Codes are read first bit foremost with every
// bit inverted, which makes them the canonical codes of their lengths.

#include "dos/codecs/zip_decode.h"

#include <cstring>

namespace {

constexpr int zip_sf_longest = 16;

// Reads one tree of symbols codes: false when its description runs over
// or names lengths that cannot form a code.
bool zip_sf_read(zip_bits *bits, int symbols, zip_sf_tree *tree) {
  unsigned char length[256];
  const int bytes = static_cast<int>(zip_bits_take(bits, 8)) + 1;
  int filled = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t byte = zip_bits_take(bits, 8);
    const int count = static_cast<int>(byte >> 4) + 1;
    if (filled + count > symbols) return false;
    memset(length + filled, static_cast<int>(byte & 0x0F) + 1, static_cast<size_t>(count));
    filled += count;
  }
  if (bits->ended || filled != symbols) return false;
  memset(tree->count, 0, sizeof tree->count);
  for (int s = 0; s < symbols; ++s) ++tree->count[length[s]];
  // More codes of a length than room for them: no prefix code.
  int room = 1;
  for (int len = 1; len <= zip_sf_longest; ++len) {
    room = room * 2 - tree->count[len];
    if (room < 0) return false;
  }
  uint16_t at[zip_sf_longest + 2];
  at[1] = 0;
  for (int len = 1; len <= zip_sf_longest; ++len)
    at[len + 1] = static_cast<uint16_t>(at[len] + tree->count[len]);
  for (int s = 0; s < symbols; ++s) tree->symbol[at[length[s]]++] = static_cast<uint16_t>(s);
  return true;
}

// The next symbol of a tree, or -1 for a code it does not hold.
int zip_sf_decode(zip_bits *bits, const zip_sf_tree &tree) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= zip_sf_longest; ++len) {
    code |= static_cast<int>(zip_bits_take(bits, 1) ^ 1u);
    const int count = tree.count[len];
    if (code - first < count) return tree.symbol[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

}  // namespace

void zip_implode_start(zip_implode_state *state, zip_input *input, uint16_t flags) {
  state->bits = {input, 0, 0, false};
  state->big_window = (flags & 0x02) != 0;
  state->literal_tree = (flags & 0x04) != 0;
  state->trees_read = false;
  // What lies before the start of the output reads as zeros.
  memset(state->window, 0, sizeof state->window);
  state->produced = 0;
  state->copy_distance = 0;
  state->copy_left = 0;
}

long zip_implode_read(zip_implode_state *state, unsigned char *out, size_t size) {
  zip_bits *bits = &state->bits;
  if (!state->trees_read) {
    if ((state->literal_tree && !zip_sf_read(bits, 256, &state->literals)) ||
        !zip_sf_read(bits, 64, &state->lengths) || !zip_sf_read(bits, 64, &state->distances))
      return zip_decode_broken;
    state->trees_read = true;
  }
  constexpr uint32_t mask = sizeof state->window - 1;
  size_t done = 0;
  while (done < size) {
    if (state->copy_left > 0) {
      const unsigned char byte =
          state->window[(state->produced - state->copy_distance) & mask];
      state->window[state->produced++ & mask] = byte;
      out[done++] = byte;
      --state->copy_left;
      continue;
    }
    if (bits->ended) break;
    if (zip_bits_take(bits, 1) == 1) {
      int literal = state->literal_tree ? zip_sf_decode(bits, state->literals)
                                        : static_cast<int>(zip_bits_take(bits, 8));
      if (literal < 0) return zip_decode_broken;
      if (bits->ended) break;
      state->window[state->produced++ & mask] = static_cast<unsigned char>(literal);
      out[done++] = static_cast<unsigned char>(literal);
      continue;
    }
    const int low_bits = state->big_window ? 7 : 6;
    const uint32_t low = zip_bits_take(bits, low_bits);
    const int high = zip_sf_decode(bits, state->distances);
    int length = zip_sf_decode(bits, state->lengths);
    if (high < 0 || length < 0) return zip_decode_broken;
    if (length == 63) length += static_cast<int>(zip_bits_take(bits, 8));
    if (bits->ended) break;
    state->copy_distance = ((static_cast<uint32_t>(high) << low_bits) | low) + 1;
    state->copy_left = static_cast<uint32_t>(length) + (state->literal_tree ? 3 : 2);
  }
  return static_cast<long>(done);
}
