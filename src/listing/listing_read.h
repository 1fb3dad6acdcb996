// Reads a saved tarnix listing back: line by line from a stream, each line
// taken apart into what it says. Fixed buffers only, no heap.
#ifndef TARNIX_LISTING_LISTING_READ_H_
#define TARNIX_LISTING_LISTING_READ_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dos/dos.h"
#include "listing/listing_line.h"
#include "listing/listing_text.h"
#include "split_path.h"

// The longest line tarnix writes is a message naming a full path: "tarnix:
// " (8) + drive + directory + NAME.EXT + " is the listing being written:
// not listed" (41), 4171 characters; "tarnix: error opening file " (27)
// before such a path is shorter, and so is the header, "Directory of "
// (13) + a directory of up to path_directory_max. The rest is margin for
// blanks an editor may add; a longer line cannot be tarnix's.
constexpr int listing_line_max = 4352;
static_assert(listing_line_max >= sizeof text_lead - 1 + path_drive_max + path_directory_max +
                                      dos_name_max + sizeof text_is_listing_tail - 1,
              "a listing line holds tarnix's longest message");
static_assert(sizeof text_error_opening < sizeof text_lead + sizeof text_is_listing_tail,
              "no message before a path is longer");

// The files a listing lists in each directory: what its search asks for,
// every file but directories and the volume label (read-only, hidden,
// system and archive too). The files a listing does not name (-c --new)
// are looked for alike.
constexpr unsigned listing_search_attributes =
    dos_attr_readonly | dos_attr_hidden | dos_attr_system | dos_attr_archive;

// listing_read_line's status.
constexpr int listing_read_ok = 0;
constexpr int listing_read_end = 1;     // no line left: end of stream, or a 0x1A before it
constexpr int listing_read_failed = 2;  // the stream reported a read error

// A stream being read as a listing. Set up with listing_reader_start;
// after each listing_read_line that returns listing_read_ok, line holds
// the line's length bytes (its LF, or CR LF, taken off) and a terminator.
// A line of more than listing_line_max bytes is too_long: line holds its
// first listing_line_max bytes and the rest, up to its LF, is skipped.
struct listing_reader {
  FILE *stream;
  long line_number;  // of the line in line, from 1
  bool too_long;
  bool ended;        // end of stream or 0x1A met: no further line
  size_t length;
  char line[listing_line_max + 1];
};

// What a line is.
enum listing_kind {
  listing_blank,     // nothing but blanks
  listing_header,    // "Directory of D": directory
  listing_file,      // one file's line: name .. check_value
  listing_count,     // the closing count: count
  listing_skipped,   // the banner, the usage text or one of tarnix's messages
  // A line that begins with '#', but for a file line in tarnix's columns
  // (a file whose name begins with '#', as a DOS name may).
  listing_comment,
  listing_improper,  // none of these
};

// One line, taken apart. Only the fields of its kind are set; the text
// fields of other kinds are empty.
struct listing_line {
  listing_kind kind;
  char directory[listing_line_max + 1];  // the header's D, trailing blanks off
  listing_file_fields file;              // a file's line
  int32_t count;                         // the count line's number of files
};

// Starts reading stream as a listing, from its current position.
// Always returns 0.
int listing_reader_start(FILE *stream, listing_reader *reader);

// Reads the next line into reader. A line ends in LF or CR LF; the last
// one may lack its end. A 0x1A byte ends the text, as the DOS end-of-file
// mark. Returns listing_read_ok, listing_read_end or listing_read_failed.
int listing_read_line(listing_reader *reader);

// Takes apart the length bytes at line (no terminator needed) into *out.
// Trailing blanks, tabs and CRs are ignored; a NUL anywhere, or more than
// listing_line_max bytes, makes the line improper. The caller reports a
// reader's too_long line itself. Always returns 0: a line that is none of
// the others is listing_improper.
int listing_parse_line(const char *line, size_t length, listing_line *out);

// Whether line is the reason a listing run gives of a file just after
// previous, its "error reading file PATH": "tarnix: PATH: " and why.
bool listing_is_reason_after(const char *previous, size_t previous_length, const char *line,
                             size_t length);

#endif  // TARNIX_LISTING_LISTING_READ_H_
