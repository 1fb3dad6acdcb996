// Takes a DOS path apart into drive, directory, name and extension. Pure
// text work: it never touches the disk.
#ifndef TARNIX_SPLIT_PATH_H_
#define TARNIX_SPLIT_PATH_H_

#include "dos/dos.h"

// Longest length of each field; a longer piece is cut to its first
// characters. DOS limited the directory to 65 characters and the working
// copy to 80; here both hold the longest path that can be searched with a
// DOS name after it, so that no path found is ever split into another
// directory or name than its own.
constexpr int path_drive_max = 2;
constexpr int path_copy_max = dos_path_max + dos_name_max;
constexpr int path_directory_max = path_copy_max;
constexpr int path_name_max = 8;
constexpr int path_extension_max = 4;  // the dot and three characters

struct path_parts {
  char drive[path_drive_max + 1];
  char directory[path_directory_max + 1];
  char name[path_name_max + 1];
  char extension[path_extension_max + 1];
};

// Fills *parts from path, clearing every field first. Leading blanks are
// skipped and only the first path_copy_max characters after them are
// read. Always returns 0.
int split_path(const char *path, path_parts *parts);

#endif  // TARNIX_SPLIT_PATH_H_
