// UTF-8 as the program and the DOS view both take it.
#ifndef TARNIX_UTF8_H_
#define TARNIX_UTF8_H_

#include <cstddef>

// The length of the valid UTF-8 sequence at text, of which size bytes may
// be read, or 0 when it is none: no overlong form, no surrogate, nothing
// past U+10FFFF. A NUL ends any sequence, so that a text that ends with
// one may give any size.
inline size_t utf8_sequence_length(const unsigned char *text, size_t size) {
  if (size == 0) return 0;
  const unsigned char lead = text[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (size < length || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return length;
}

#endif  // TARNIX_UTF8_H_
