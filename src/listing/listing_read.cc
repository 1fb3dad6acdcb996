#include "listing/listing_read.h"

#include <cstring>

#include "listing/listing_text.h"

namespace {

constexpr int dos_end_of_file = 0x1A;

// The most blank-separated pieces a file line has: name, extension, size,
// date, time and the two check value groups.
constexpr int file_piece_max = 7;

struct piece {
  const char *text;
  size_t length;
};

// Pieces of a line are apart by blanks and tabs; at its end a CR goes too.
bool listing_is_blank(char c) { return c == ' ' || c == '\t'; }

bool listing_is_trailing(char c) { return listing_is_blank(c) || c == '\r'; }

bool listing_is_digit(char c) { return c >= '0' && c <= '9'; }

// Any byte past the blank but the separators, wildcards and other marks a
// DOS name cannot hold.
bool listing_is_name_char(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b > 0x20 && strchr("/\\:*?\"<>|.", c) == nullptr;
}

bool listing_is_name(const piece &p, size_t max) {
  if (p.length < 1 || p.length > max) return false;
  for (size_t i = 0; i < p.length; ++i)
    if (!listing_is_name_char(p.text[i])) return false;
  return true;
}

// Whether p is the length bytes at text.
bool listing_equals(const piece &p, const char *text, size_t length) {
  return p.length == length && memcmp(p.text, text, length) == 0;
}

bool listing_starts_with(const char *line, size_t length, const char *prefix) {
  const size_t size = strlen(prefix);
  return length >= size && memcmp(line, prefix, size) == 0;
}

// Reads the decimal digits at text[0..length) into *value, refusing an
// empty text, any other character and a value past max.
int listing_number(const char *text, size_t length, int64_t max, int64_t *value) {
  if (length == 0) return 1;
  int64_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!listing_is_digit(text[i])) return 1;
    const int digit = text[i] - '0';
    if (result > (max - digit) / 10) return 1;
    result = result * 10 + digit;
  }
  *value = result;
  return 0;
}

// Two digits from low to high, or nothing.
int listing_two_digits(const char *text, int low, int high, int *value) {
  int64_t number;
  if (listing_number(text, 2, 99, &number) != 0 || number < low || number > high) return 1;
  *value = static_cast<int>(number);
  return 0;
}

int listing_hex_group(const piece &p, uint32_t *value) {
  if (p.length != 4) return 1;
  uint32_t result = 0;
  for (size_t i = 0; i < 4; ++i) {
    const char c = p.text[i];
    uint32_t digit;
    if (listing_is_digit(c))
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else
      return 1;
    result = result << 4 | digit;
  }
  *value = result;
  return 0;
}

// "MM-DD-YY" and "H:MMa" (or "HH:MMp"), or both placeholders.
int listing_date_and_time(const piece &date, const piece &time, listing_line *out) {
  if (listing_equals(date, text_unknown_stamp, text_stamp_date_length) &&
      listing_equals(time, text_unknown_stamp + text_stamp_time_at,
                     sizeof text_unknown_stamp - 1 - text_stamp_time_at)) {
    out->time_known = false;
    return 0;
  }
  if (date.length != 8 || date.text[2] != '-' || date.text[5] != '-' ||
      listing_two_digits(date.text, 1, 12, &out->month) != 0 ||
      listing_two_digits(date.text + 3, 1, 31, &out->day) != 0 ||
      listing_two_digits(date.text + 6, 0, 99, &out->year) != 0)
    return 1;
  // The hour has one digit where tarnix blanked its leading zero, so a
  // written zero there is not tarnix's.
  if ((time.length != 5 && time.length != 6) || time.text[0] == '0') return 1;
  const size_t hour_length = time.length - 4;
  const char *rest = time.text + hour_length;
  int64_t hour;
  if (listing_number(time.text, hour_length, 99, &hour) != 0 || hour < 1 || hour > 12 ||
      rest[0] != ':' || listing_two_digits(rest + 1, 0, 59, &out->minute) != 0 ||
      (rest[3] != 'a' && rest[3] != 'p'))
    return 1;
  out->hour = static_cast<int>(hour);
  out->afternoon = rest[3] == 'p';
  out->time_known = true;
  return 0;
}

// Splits text into the pieces apart by blanks: their count, or max + 1
// when there are more than max.
int listing_pieces(const char *text, size_t length, piece *pieces, int max) {
  int count = 0;
  size_t i = 0;
  while (i < length) {
    if (listing_is_blank(text[i])) {
      ++i;
      continue;
    }
    if (count == max) return max + 1;
    const size_t start = i;
    while (i < length && !listing_is_blank(text[i])) ++i;
    pieces[count++] = piece{text + start, i - start};
  }
  return count;
}

// The name, the extension (none when null or empty) and the five pieces
// from the size on, into *out.
int listing_file_fields(const piece &name, const piece *extension, const piece *rest,
                        listing_line *out) {
  const piece &size = rest[0];
  out->size_known = !listing_equals(size, text_unknown_size, sizeof text_unknown_size - 1);
  if (out->size_known && listing_number(size.text, size.length, INT64_MAX, &out->size) != 0)
    return 1;
  if (listing_date_and_time(rest[1], rest[2], out) != 0) return 1;
  // tarnix writes the placeholder date for any file without a size, and
  // for one whose time it cannot convert.
  if (!out->size_known && out->time_known) return 1;
  uint32_t high, low;
  if (listing_hex_group(rest[3], &high) != 0 || listing_hex_group(rest[4], &low) != 0) return 1;
  out->check_value = high << 16 | low;

  memcpy(out->name, name.text, name.length);
  out->name[name.length] = '\0';
  out->extension[0] = '\0';
  if (extension != nullptr) {
    memcpy(out->extension, extension->text, extension->length);
    out->extension[extension->length] = '\0';
  }
  return 0;
}

// The columns tarnix writes a name and extension in: the name in 0 to 7,
// the extension in 9 to 11, blanks after each. A stored name may hold a
// blank inside, which only its columns can tell from the blanks between
// pieces.
constexpr size_t listing_extension_at = listing_name_max + 1;
constexpr size_t listing_size_at = listing_extension_at + listing_extension_max;

// A column of width bytes at text, trailing blanks off: a name of bytes
// that may stand in a listed name, blanks inside included, beginning with
// none; or empty.
bool listing_column(const char *text, size_t width, piece *out) {
  size_t length = width;
  while (length > 0 && text[length - 1] == ' ') --length;
  *out = piece{text, length};
  if (length == 0) return true;
  if (text[0] == ' ') return false;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ' && !listing_is_name_char(text[i])) return false;
  return true;
}

int listing_column_line(const char *line, size_t length, listing_line *out) {
  if (length <= listing_size_at || line[listing_name_max] != ' ' || line[listing_size_at] != ' ')
    return 1;
  piece name, extension;
  if (!listing_column(line, listing_name_max, &name) || name.length == 0 ||
      !listing_column(line + listing_extension_at, listing_extension_max, &extension))
    return 1;
  piece rest[file_piece_max - 2];
  if (listing_pieces(line + listing_size_at, length - listing_size_at, rest, file_piece_max - 2) !=
      file_piece_max - 2)
    return 1;
  return listing_file_fields(name, extension.length ? &extension : nullptr, rest, out);
}

// A file's line: in tarnix's columns when it has them, since a stored
// name may hold blanks; else name [extension] size date time high low,
// apart by blanks, so that a long size or name that pushed the columns
// right still reads; six pieces mean no extension.
int listing_file_line(const char *line, size_t length, listing_line *out) {
  if (listing_is_blank(line[0])) return 1;  // the name begins the line
  if (listing_column_line(line, length, out) == 0) return 0;
  piece pieces[file_piece_max];
  const int count = listing_pieces(line, length, pieces, file_piece_max);
  if (count != file_piece_max && count != file_piece_max - 1) return 1;
  const bool has_extension = count == file_piece_max;
  if (!listing_is_name(pieces[0], listing_name_max)) return 1;
  if (has_extension && !listing_is_name(pieces[1], listing_extension_max)) return 1;
  return listing_file_fields(pieces[0], has_extension ? &pieces[1] : nullptr,
                             &pieces[has_extension ? 2 : 1], out);
}

// "\tN file(s) were tarnixed", the tab maybe turned into blanks.
int listing_count_line(const char *line, size_t length, listing_line *out) {
  const size_t tail_length = sizeof text_count_tail - 1;
  if (length <= tail_length ||
      memcmp(line + length - tail_length, text_count_tail, tail_length) != 0)
    return 1;
  const size_t end = length - tail_length;
  size_t start = 0;
  while (start < end && listing_is_blank(line[start])) ++start;
  int64_t count;
  if (listing_number(line + start, end - start, INT32_MAX, &count) != 0) return 1;
  out->count = static_cast<int32_t>(count);
  return 0;
}

// The banner, the two lines of the usage text and the messages of a
// listing run, each of which names a file or the output.
bool listing_is_skipped(const char *line, size_t length) {
  static const char *const whole[] = {text_usage, text_usage_note, text_output_failed};
  static const char *const followed_by_path[] = {text_error_opening, text_error_reading,
                                                 text_directory_loop, text_error_reading_directory,
                                                 text_path_too_long};
  if (listing_starts_with(line, length, text_banner_start)) return true;
  for (const char *text : whole)
    if (length == strlen(text) && memcmp(line, text, length) == 0) return true;
  for (const char *text : followed_by_path)
    if (length > strlen(text) && listing_starts_with(line, length, text)) return true;
  const size_t lead = strlen(text_lead), tail = strlen(text_is_listing_tail);
  return length > lead + tail && listing_starts_with(line, length, text_lead) &&
         memcmp(line + length - tail, text_is_listing_tail, tail) == 0;
}

}  // namespace

int listing_reader_start(FILE *stream, listing_reader *reader) {
  reader->stream = stream;
  reader->line_number = 0;
  reader->too_long = false;
  reader->ended = false;
  reader->length = 0;
  reader->line[0] = '\0';
  return 0;
}

int listing_read_line(listing_reader *reader) {
  reader->length = 0;
  reader->line[0] = '\0';
  reader->too_long = false;
  if (reader->ended) return listing_read_end;

  size_t length = 0;
  bool any = false;     // a byte of this line, or its LF, was read
  bool pending_cr = false;  // a CR held back: it ends the line if an LF follows
  for (;;) {
    const int c = getc(reader->stream);
    if (c == EOF && ferror(reader->stream)) return listing_read_failed;
    if (c == EOF || c == dos_end_of_file) {
      reader->ended = true;
      break;  // a CR before the end of the text is the line's end too
    }
    any = true;
    if (c == '\n') break;
    if (pending_cr) {
      pending_cr = false;
      if (length < listing_line_max)
        reader->line[length++] = '\r';
      else
        reader->too_long = true;
    }
    if (c == '\r') {
      pending_cr = true;
    } else if (length < listing_line_max) {
      reader->line[length++] = static_cast<char>(c);
    } else {
      reader->too_long = true;  // the rest, up to the LF, belongs to this line
    }
  }
  if (!any) return listing_read_end;
  reader->line[length] = '\0';
  reader->length = length;
  ++reader->line_number;
  return listing_read_ok;
}

int listing_parse_line(const char *line, size_t length, listing_line *out) {
  out->kind = listing_improper;
  out->directory[0] = out->name[0] = out->extension[0] = '\0';
  out->size_known = out->time_known = out->afternoon = false;
  out->size = 0;
  out->month = out->day = out->year = out->hour = out->minute = 0;
  out->check_value = 0;
  out->count = 0;

  // No line of tarnix's is longer, and a longer one would not fit
  // out->directory.
  if (length > listing_line_max) return 0;
  if (length > 0 && memchr(line, '\0', length) != nullptr) return 0;
  while (length > 0 && listing_is_trailing(line[length - 1])) --length;
  if (length == 0) {
    out->kind = listing_blank;
    return 0;
  }

  const size_t header_length = sizeof text_header - 1;
  if (listing_starts_with(line, length, text_header)) {
    // The directory is kept as written, inner blanks and all; a control
    // character cannot be part of a DOS path.
    if (length == header_length) return 0;
    for (size_t i = header_length; i < length; ++i) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      if (b < 0x20 || b == 0x7F) return 0;
    }
    memcpy(out->directory, line + header_length, length - header_length);
    out->directory[length - header_length] = '\0';
    out->kind = listing_header;
    return 0;
  }
  if (listing_count_line(line, length, out) == 0) {
    out->kind = listing_count;
    return 0;
  }
  if (listing_is_skipped(line, length)) {
    out->kind = listing_skipped;
    return 0;
  }
  if (listing_file_line(line, length, out) == 0) {
    out->kind = listing_file;
    return 0;
  }
  // Leave nothing of a half-read file line behind.
  out->size_known = out->time_known = out->afternoon = false;
  out->size = 0;
  out->month = out->day = out->year = out->hour = out->minute = 0;
  out->check_value = 0;
  return 0;
}
