/*
 * Copies text into a caller's buffer for display, with '?' for what a terminal might act on: one
 * loop goes byte by byte, the other by whole UTF-8 sequences.
 */
#include "printable.h"

#include <cstdint>
#include <cstring>

#include "utf8.h"

const char *printable(const char *text, char *out, size_t size) {
  size_t at = 0;
  for (; *text != '\0' && at + 1 < size; ++text)
    out[at++] = (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F) ? '?' : *text;
  out[at] = '\0';
  return out;
}

const char *printable_utf8(const char *text, char *out, size_t size) {
  static const char cut_mark[] = "...";
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0, whole_at = 0;  // whole_at: the end of the last character that leaves room for the mark
  while (*bytes != '\0') {
    // utf8_sequence_length gives 0 for ASCII too, so bytes below 0x80 are sorted out first.
    size_t length = bytes[0] < 0x80 ? 1 : utf8_sequence_length(bytes, SIZE_MAX);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool safe = length > 1 ? !(bytes[0] == 0xC2 && bytes[1] < 0xA0)
                                 : length == 1 && bytes[0] >= 0x20 && bytes[0] != 0x7F;
    if (length == 0) length = 1;
    const size_t shown = safe ? length : 1;
    if (at + shown > size - 1) {
      // sizeof counts the NUL, so this copy also ends the string.
      memcpy(out + whole_at, cut_mark, sizeof cut_mark);
      return out;
    }
    if (safe)
      memcpy(out + at, bytes, length);
    else
      out[at] = '?';
    at += shown;
    // With size 8 whole_at stops at 4, so "abcdefgh" becomes "abcd...".
    if (at + sizeof cut_mark - 1 <= size - 1) whole_at = at;
    bytes += length;
  }
  out[at] = '\0';
  return out;
}
