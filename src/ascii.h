// Upper-casing as the program and the DOS view both do it: only the ASCII
// letters a to z change; every other byte stays as it is.
#ifndef TARNIX_ASCII_H_
#define TARNIX_ASCII_H_

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Upper-cases a NUL-terminated text in place.
inline void ascii_upper_text(char *text) {
  for (; *text != '\0'; ++text) *text = ascii_upper(*text);
}

#endif  // TARNIX_ASCII_H_
