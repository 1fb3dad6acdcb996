#include "dos/names/dos_fold.h"

#include <algorithm>
#include <iterator>

#include "dos/names/dos_fold_table.h"

namespace {

// The character at text[*at], folded, moving *at past it: a valid UTF-8
// sequence is one code point; any other byte is itself, marked past the
// code points (0x110000 + byte) so that it never equals a character.
uint32_t dos_next_folded(std::string_view text, size_t *at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const size_t i = *at;
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *at = i + 1;
    return lead >= 'A' && lead <= 'Z' ? lead + 0x20u : lead;
  }
  size_t length = 0;
  uint32_t code = 0, low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  bool valid = length > 0 && i + length <= text.size() && byte(i + 1) >= low && byte(i + 1) <= high;
  for (size_t k = 1; valid && k < length; ++k) {
    valid = byte(i + k) >= 0x80 && byte(i + k) <= 0xBF;
    code = code << 6 | (byte(i + k) & 0x3Fu);
  }
  if (!valid) {
    *at = i + 1;
    return 0x110000u + lead;
  }
  *at = i + length;
  return dos_fold_code(code);
}

uint64_t dos_fnv(uint64_t hash, unsigned char byte) { return (hash ^ byte) * 0x100000001B3u; }

}  // namespace

uint32_t dos_fold_code(uint32_t code) {
  const auto *end = std::end(dos_fold_pairs);
  const auto *found = std::lower_bound(
      std::begin(dos_fold_pairs), end, code,
      [](const dos_fold_pair &pair, uint32_t value) { return pair.from < value; });
  return found != end && found->from == code ? found->to : code;
}

bool dos_equal_folded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (dos_next_folded(a, &i) != dos_next_folded(b, &j)) return false;
  return i == a.size() && j == b.size();
}

uint64_t dos_hash_folded(std::string_view text) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = dos_next_folded(text, &at);
    // Each folded character as its code point's bytes, low first: enough
    // for equal texts to hash alike.
    do {
      hash = dos_fnv(hash, static_cast<unsigned char>(code & 0xFF));
      code >>= 8;
    } while (code != 0);
  }
  return hash;
}
