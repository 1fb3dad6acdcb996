#include "split_path.h"

#include <cstring>

namespace {

bool split_is_separator(char c) { return c == '\\' || c == '/'; }

// Copies the length characters at text into field, cut to max.
void split_take(char *field, int max, const char *text, int length) {
  if (length > max) length = max;
  memcpy(field, text, static_cast<size_t>(length));
  field[length] = '\0';
}

// A '.' at copy[end - 1] ends a "." or ".." component when that component
// begins the copy or follows a separator or the drive colon.
bool split_ends_directory_reference(const char *copy, int end, bool drive) {
  int start = end - 1;
  if (start > 0 && copy[start - 1] == '.') --start;
  if (start == 0) return true;
  char before = copy[start - 1];
  return split_is_separator(before) || (drive && start - 1 == 1);
}

}  // namespace

int split_path(const char *path, path_parts *parts) {
  parts->drive[0] = parts->directory[0] = parts->name[0] = parts->extension[0] = '\0';
  while (*path == ' ') ++path;

  char copy[path_copy_max + 1];
  int length = static_cast<int>(strnlen(path, path_copy_max));
  memcpy(copy, path, static_cast<size_t>(length));
  copy[length] = '\0';

  // The colon counts as the drive's only in second place.
  const bool drive = length >= 2 && copy[1] == ':';
  const int floor = drive ? 2 : 0;  // what the scan may not cut into

  // Phase A: the final component's name and extension. end is where what
  // remains ends.
  int end = length;
  bool extension_taken = false;
  int i = end - 1;
  for (; i >= floor; --i) {
    char c = copy[i];
    if (c == '.' && i == end - 1 && split_ends_directory_reference(copy, end, drive))
      break;  // a "." or ".." directory reference: no name
    if (c == '.' && !extension_taken) {
      split_take(parts->extension, path_extension_max, copy + i, end - i);
      extension_taken = true;
      end = i;
    } else if (split_is_separator(c)) {
      split_take(parts->name, path_name_max, copy + i + 1, end - i - 1);
      end = i + 1;
      break;
    }
  }
  if (i < floor) {
    split_take(parts->name, path_name_max, copy + floor, end - floor);
    end = floor;
  }

  // Phase B: everything left after the drive is the directory.
  split_take(parts->directory, path_directory_max, copy + floor, end - floor);
  if (drive) split_take(parts->drive, path_drive_max, copy, 2);
  return 0;
}
