// split_path on any bytes: no field is overrun, every field is within its
// limit, and the fields say what the path says.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "split_path.h"

namespace {

// path_parts with guard bytes after it: a write past the last field
// shows here even where the sanitizer's red zone would not.
struct guarded_parts {
  path_parts parts;
  unsigned char guard[64];
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

void check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path(reinterpret_cast<const char *>(data), size);
  path = path.substr(0, path.find('\0'));

  guarded_parts g;
  memset(&g, 0x5A, sizeof g);
  check(split_path(path.c_str(), &g.parts) == 0);
  for (unsigned char b : g.guard) check(b == 0x5A);

  const path_parts &p = g.parts;
  check(strnlen(p.drive, sizeof p.drive) <= static_cast<size_t>(path_drive_max));
  check(strnlen(p.directory, sizeof p.directory) <= static_cast<size_t>(path_directory_max));
  check(strnlen(p.name, sizeof p.name) <= static_cast<size_t>(path_name_max));
  check(strnlen(p.extension, sizeof p.extension) <= static_cast<size_t>(path_extension_max));

  // What split_path reads: the path without leading blanks, cut to the
  // working copy.
  std::string copy = path.substr(std::min(path.find_first_not_of(' '), path.size()));
  copy = copy.substr(0, path_copy_max);

  // The drive is the first two characters exactly when the second is ':'.
  const bool drive = copy.size() >= 2 && copy[1] == ':';
  check(std::string(p.drive) == (drive ? copy.substr(0, 2) : std::string()));

  // Drive and directory are the copy's beginning, whole; the directory
  // ends at a separator or in a "." or ".." component. What follows them is
  // the final component: the extension is its last dot onward and the name
  // what precedes that, each cut to its limit.
  const std::string prefix = std::string(p.drive) + p.directory;
  check(copy.compare(0, prefix.size(), prefix) == 0);
  const std::string directory = p.directory;
  if (!directory.empty()) check(is_separator(directory.back()) || directory.back() == '.');
  const std::string rest = copy.substr(prefix.size());
  check(rest.find_first_of("\\/") == std::string::npos);
  const size_t dot = rest.rfind('.');
  check(std::string(p.name) == rest.substr(0, dot).substr(0, path_name_max));
  check(std::string(p.extension) ==
        (dot == std::string::npos ? std::string() : rest.substr(dot, path_extension_max)));
  return 0;
}
