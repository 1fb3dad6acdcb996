// A file's line of a listing, written from its fields and read back into
// them, and the directory a header shows: the one place that knows the
// line's columns, so that what the listing writes always reads back.
#ifndef TARNIX_LISTING_LISTING_LINE_H_
#define TARNIX_LISTING_LISTING_LINE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "split_path.h"

constexpr int listing_name_max = 8;
constexpr int listing_extension_max = 3;
static_assert(listing_name_max == path_name_max && listing_extension_max + 1 == path_extension_max,
              "a name split from a path fits its column");

// The longest file line, its LF not counted: name, blank, extension,
// blank (13); a size of up to 20 characters (INT64_MIN's); two blanks and
// the date and time (18); three blanks before each hex group of four (14).
constexpr int listing_file_line_max = 13 + 20 + 18 + 14;

// The longest long name -l writes at the end of a file line, in bytes of
// its printable form (printable_utf8): 255 UTF-16 units, a FAT or Windows
// long name's most, are at most 765 bytes of UTF-8, and POSIX hosts' 255
// bytes fit too. Longer names (an archive's, a Rock Ridge disc's) are cut
// to fit, ending in "...".
constexpr int listing_long_name_max = 765;

// The longest file line with its long name: two blanks and the name after it.
constexpr int listing_long_line_max = listing_file_line_max + 2 + listing_long_name_max;

// The drive and directory a header names, as split_path gives them.
constexpr int listing_prefix_max = path_drive_max + path_directory_max;

// One file's line, field by field.
struct listing_file_fields {
  char name[listing_name_max + 1];
  char extension[listing_extension_max + 1];  // may be empty
  bool size_known;       // false for a "?" size
  int64_t size;          // when size_known, else 0
  bool time_known;       // false for the "??-??-??  ??:???" placeholder
  int month, day, year;  // the date as written, year in two digits
  int hour, minute;      // hour 1..12
  bool afternoon;        // the "p" mark
  uint32_t check_value;  // the two hex groups, high << 16 | low
};

// Sets the date and time fields of *fields to local as the line shows it:
// the year in two digits, the hour on the 12-hour clock. Always returns 0.
int listing_line_stamp(const struct tm &local, listing_file_fields *fields);

// Writes the line of fields, whose date and time are in their ranges,
// into line, without its LF and with a terminator after it; its length
// goes to *length. The name and extension stand in columns 0 to 7 and 9
// to 11, the size right-aligned to column 21, as printf's "%-8s %-3s
// %9s  MM-DD-YY  HH:MMa   %04X   %04X" would put them. Always returns 0.
int listing_line_write(const listing_file_fields &fields, char line[listing_file_line_max + 1],
                       size_t *length);

// Puts two blanks and the printable form of long_name (a long name as the
// layer gives it: printable_utf8, cut to listing_long_name_max bytes) after
// the *length bytes of line, a file line listing_line_write wrote, with a
// terminator after them; *length grows by what was put. Always returns 0.
int listing_line_add_long_name(const char *long_name, char line[listing_long_line_max + 1],
                               size_t *length);

// Reads the length bytes at line (no terminator needed; blanks and tabs
// at its end are ignored) as a file's line into *fields: 0 when they are
// one, else non-zero with every field cleared. A name in its columns may
// hold blanks inside; a line whose wide size or name pushed the columns
// right still reads, piece by piece. A long name after the check value
// (listing_line_add_long_name), apart from it by two blanks or more or by a
// tab, is passed over: the name and extension name the file.
int listing_line_parse(const char *line, size_t length, listing_file_fields *fields);

// The same, but only for a line in the columns tarnix writes, the name in
// 0 to 7 and the extension in 9 to 11: what tells a file line whose name
// begins with '#' from a comment.
int listing_line_parse_columns(const char *line, size_t length, listing_file_fields *fields);

// Reads the decimal digits at text[0..length) into *value: 0, or non-zero
// for an empty text, any other character or a value past max. The count
// line's number reads with it too.
int listing_line_number(const char *text, size_t length, int64_t max, int64_t *value);

// Pieces of a line are apart by blanks and tabs.
inline bool listing_is_blank(char c) { return c == ' ' || c == '\t'; }

// The directory a header shows for prefix, into display (room for
// listing_prefix_max characters): C:\DOS\ shows as C:\DOS and \UTIL\ as
// \UTIL, but \ and C:\ stay whole. Always returns 0.
int listing_header_directory(const char *prefix, char display[listing_prefix_max + 1]);

#endif  // TARNIX_LISTING_LISTING_LINE_H_
