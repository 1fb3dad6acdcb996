// DOS path text taken apart for the layer: which drive, whether it starts
// at the root, its components. Portable text work.
#ifndef TARNIX_DOS_NAMES_DOS_PATH_H_
#define TARNIX_DOS_NAMES_DOS_PATH_H_

#include <cstddef>
#include <string>
#include <vector>

struct dos_path {
  char drive = 0;         // the drive letter typed, upper-cased, or 0 for none
  bool from_root = false;  // a separator follows the drive (or starts the text)
  std::vector<std::string> directories;  // every component but the last
  std::string last;       // the last component; empty when the text ends in a separator
  std::string directory_text;  // the text before the last component, as typed
};

bool dos_is_separator(char c);

// dos_parse_path's statuses for a text that names nothing.
constexpr int dos_path_too_long = 1;
constexpr int dos_path_no_drive = 2;

// Parses text, after its leading blanks (as the program's own splitting
// skips them): 0, dos_path_too_long for a text longer than longest
// characters, or dos_path_no_drive when its drive is no letter.
int dos_parse_path(const char *text, size_t longest, dos_path *path);

#endif  // TARNIX_DOS_NAMES_DOS_PATH_H_
