#include "printable.h"

const char *printable(const char *text, char *out, size_t size) {
  size_t at = 0;
  for (; *text != '\0' && at + 1 < size; ++text)
    out[at++] = (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F) ? '?' : *text;
  out[at] = '\0';
  return out;
}
