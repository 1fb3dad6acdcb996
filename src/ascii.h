// Upper-casing as the program and the DOS view both do it: only the ASCII
// letters a to z change; every other byte stays as it is.
#ifndef TARNIX_ASCII_H_
#define TARNIX_ASCII_H_

#include <string_view>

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

// True when a and b are equal once a to z are upper-cased.
inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

#endif  // TARNIX_ASCII_H_
