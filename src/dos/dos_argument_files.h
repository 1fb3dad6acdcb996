// Arguments read from files, "@FILE" (dos_argument_files in dos.h): the
// bounds on what such files may hold, and the split of one file's text
// into its arguments, kept apart from the reading so that it can be tried
// on any bytes. Internal to the layer.
#ifndef TARNIX_DOS_DOS_ARGUMENT_FILES_H_
#define TARNIX_DOS_DOS_ARGUMENT_FILES_H_

#include <cstddef>
#include <vector>

// What the @ files of one run may hold together, so that the memory they
// take is bounded whatever they hold: 16 MiB of text and 1 Mi arguments
// (8 MiB of pointers) in all. Both are eight times what Linux's default
// ARG_MAX (2 MiB) lets a typed command line hold, and far beyond any drive
// table or list of file specifications.
constexpr size_t dos_argument_text_max = size_t{16} << 20;
constexpr size_t dos_argument_count_max = size_t{1} << 20;

// Splits text, the size bytes of one @ file (with room for one byte more
// after them), into its arguments in place: each line, up to its LF or the
// text's end and without the CR of a CR LF, is one argument as it stands,
// its blanks kept, and is made a C string where the text lies. Empty lines,
// lines of blanks and tabs alone, and lines beginning with '#' are skipped;
// a UTF-8 byte order mark at the start is dropped. A pointer to each
// argument is appended to *arguments, in order, while it holds fewer than
// dos_argument_count_max. 0, or non-zero with the reason in why when the
// text holds a NUL byte (no argument can), is UTF-16 or holds too many
// arguments; *arguments may then have some of them.
int dos_argument_lines(char *text, size_t size, std::vector<char *> *arguments, char *why,
                       size_t why_size);

#endif  // TARNIX_DOS_DOS_ARGUMENT_FILES_H_
