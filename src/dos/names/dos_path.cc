/*
 * Splits typed DOS path text in one pass, rejecting a bad length or drive before it fills the
 * components.
 */
#include "dos/names/dos_path.h"

#include <cstring>

#include "ascii.h"

bool dos_is_separator(char c) { return c == '\\' || c == '/'; }

int dos_parse_path(const char *text, size_t longest, dos_path *path) {
  while (*text == ' ') ++text;
  size_t length = strlen(text);
  if (length > longest) return dos_path_too_long;
  size_t at = 0;
  path->drive = 0;
  if (length >= 2 && text[1] == ':') {
    const char letter = ascii_upper(text[0]);
    if (letter < 'A' || letter > 'Z') return dos_path_no_drive;
    path->drive = letter;
    at = 2;
  }
  path->from_root = at < length && dos_is_separator(text[at]);
  path->directories.clear();
  size_t last_start = at;
  // Runs one step past the text so its end closes the final component; empty runs are dropped:
  // `C:\A\\B` gives A and B, with last_start at 6.
  for (size_t i = at; i <= length; ++i) {
    if (i == length || dos_is_separator(text[i])) {
      if (i > last_start) path->directories.emplace_back(text + last_start, i - last_start);
      if (i < length) last_start = i + 1;
    }
  }
  path->last.clear();
  // True only when no separator ends the text, so the loop has just pushed a component and back()
  // exists.
  if (last_start < length) {
    path->last = std::move(path->directories.back());
    path->directories.pop_back();
  }
  path->directory_text.assign(text, last_start);
  return 0;
}
