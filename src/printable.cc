#include "printable.h"

#include <cstring>

const char *printable(const char *text, char *out, size_t size) {
  size_t at = 0;
  for (; *text != '\0' && at + 1 < size; ++text)
    out[at++] = (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F) ? '?' : *text;
  out[at] = '\0';
  return out;
}

namespace {

// The length of the valid UTF-8 sequence at text (NUL-terminated), or 0
// when it is none: no overlong form, no surrogate, nothing past U+10FFFF.
size_t printable_sequence(const unsigned char *text) {
  const unsigned char lead = text[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;  // a NUL ends it here too
  for (size_t i = 2; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return length;
}

}  // namespace

const char *printable_utf8(const char *text, char *out, size_t size) {
  static const char cut_mark[] = "...";
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0, whole_at = 0;  // whole_at: the end of the last character that leaves room for the mark
  while (*bytes != '\0') {
    size_t length = bytes[0] < 0x80 ? 1 : printable_sequence(bytes);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool safe = length > 1 ? !(bytes[0] == 0xC2 && bytes[1] < 0xA0)
                                 : length == 1 && bytes[0] >= 0x20 && bytes[0] != 0x7F;
    if (length == 0) length = 1;
    const size_t shown = safe ? length : 1;
    if (at + shown > size - 1) {
      memcpy(out + whole_at, cut_mark, sizeof cut_mark);
      return out;
    }
    if (safe)
      memcpy(out + at, bytes, length);
    else
      out[at] = '?';
    at += shown;
    if (at + sizeof cut_mark - 1 <= size - 1) whole_at = at;
    bytes += length;
  }
  out[at] = '\0';
  return out;
}
