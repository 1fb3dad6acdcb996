// Any bytes read as an @ file: refused with a reason only when they hold a
// NUL byte, begin as UTF-16 or hold too many arguments; else the arguments
// are the lines a plain split of the text gives, each lying within the
// text in order, none empty, of blanks alone or beginning with '#', none
// holding a line end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_argument_files.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

// The arguments of text by its definition, one line at a time.
std::vector<std::string> plain_split(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string given(reinterpret_cast<const char *>(data), size);
  std::vector<char> text(given.begin(), given.end());
  text.push_back('\x5A');  // the room after the text, which the last line may end in
  std::vector<char *> arguments;
  char why[128] = "";
  const bool utf16 = size >= 2 && (given.compare(0, 2, "\xFF\xFE") == 0 ||
                                   given.compare(0, 2, "\xFE\xFF") == 0);
  const std::vector<std::string> lines = plain_split(given);
  if (dos_argument_lines(text.data(), size, &arguments, why, sizeof why) != 0) {
    check(why[0] != '\0');
    check(utf16 || given.find('\0') != std::string::npos ||
          lines.size() > dos_argument_count_max);
    return 0;
  }
  check(!utf16 && given.find('\0') == std::string::npos);
  check(arguments.size() == lines.size());
  const char *after = text.data();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const char *argument = arguments[i];
    check(argument >= after && argument <= text.data() + size);
    const size_t length = strlen(argument);
    check(argument + length <= text.data() + size);
    check(lines[i] == std::string(argument, length));
    check(length > 0 && argument[0] != '#' && strchr(argument, '\n') == nullptr);
    // Only the CR of a line's end is dropped: one before it stays.
    const size_t offset = static_cast<size_t>(argument - text.data());
    check(argument[length - 1] != '\r' ||
          (offset + length < size && given[offset + length] == '\r'));
    after = argument + length + 1;
  }
  return 0;
}
