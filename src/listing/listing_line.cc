#include "listing/listing_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "listing/listing_text.h"
#include "printable.h"

namespace {

// The columns of a name and extension: the name in 0 to 7, the extension
// in 9 to 11, blanks after each. A stored name may hold a blank inside,
// which only its columns can tell from the blanks between pieces.
constexpr size_t listing_extension_at = listing_name_max + 1;
constexpr size_t listing_size_at = listing_extension_at + listing_extension_max;
constexpr size_t listing_size_width = 9;

// Where the a/p mark stands in the date and time, after "MM-DD-YY  HH:MM".
constexpr size_t listing_mark_at = sizeof text_unknown_stamp - 2;

// The most blank-separated pieces a file line has: name, extension, size,
// date, time and the two check value groups.
constexpr int file_piece_max = 7;

struct piece {
  const char *text;
  size_t length;
};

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

// Two digits from low to high, or nothing.
int listing_two_digits(const char *text, int low, int high, int *value) {
  int64_t number;
  if (listing_line_number(text, 2, 99, &number) != 0 || number < low || number > high) return 1;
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
int listing_date_and_time(const piece &date, const piece &time, listing_file_fields *out) {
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
  // The hour has one digit where its leading zero was blanked, so a
  // written zero there is not the listing's.
  if ((time.length != 5 && time.length != 6) || time.text[0] == '0') return 1;
  const size_t hour_length = time.length - 4;
  const char *rest = time.text + hour_length;
  int64_t hour;
  if (listing_line_number(time.text, hour_length, 99, &hour) != 0 || hour < 1 || hour > 12 ||
      rest[0] != ':' || listing_two_digits(rest + 1, 0, 59, &out->minute) != 0 ||
      (rest[3] != 'a' && rest[3] != 'p'))
    return 1;
  out->hour = static_cast<int>(hour);
  out->afternoon = rest[3] == 'p';
  out->time_known = true;
  return 0;
}

// Splits text into exactly count pieces apart by blanks, and takes what
// may follow them: nothing but blanks, or a long name (-l) apart from the
// last piece by two blanks or more or by a tab, holding no control
// character but tabs. 0, or non-zero when the text is not so.
int listing_pieces_and_long_name(const char *text, size_t length, piece *pieces, int count) {
  size_t i = 0;
  for (int taken = 0; taken < count; ++taken) {
    while (i < length && listing_is_blank(text[i])) ++i;
    if (i == length) return 1;
    const size_t start = i;
    while (i < length && !listing_is_blank(text[i])) ++i;
    pieces[taken] = piece{text + start, i - start};
  }
  const size_t gap_start = i;
  bool tab = false;
  for (; i < length && listing_is_blank(text[i]); ++i) tab = tab || text[i] == '\t';
  if (i == length) return 0;
  if (i - gap_start < 2 && !tab) return 1;
  for (; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return 1;
  }
  return 0;
}

// The name, the extension (none when null or empty) and the five pieces
// from the size on, into *out.
int listing_fields(const piece &name, const piece *extension, const piece *rest,
                   listing_file_fields *out) {
  const piece &size = rest[0];
  out->size_known = !listing_equals(size, text_unknown_size, sizeof text_unknown_size - 1);
  if (out->size_known && listing_line_number(size.text, size.length, INT64_MAX, &out->size) != 0)
    return 1;
  if (listing_date_and_time(rest[1], rest[2], out) != 0) return 1;
  // The placeholder date goes with any file without a size, and with one
  // whose time could not be converted.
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

int listing_column_line(const char *line, size_t length, listing_file_fields *out) {
  if (length <= listing_size_at || line[listing_name_max] != ' ' || line[listing_size_at] != ' ')
    return 1;
  piece name, extension;
  if (!listing_column(line, listing_name_max, &name) || name.length == 0 ||
      !listing_column(line + listing_extension_at, listing_extension_max, &extension))
    return 1;
  piece rest[file_piece_max - 2];
  if (listing_pieces_and_long_name(line + listing_size_at, length - listing_size_at, rest,
                                   file_piece_max - 2) != 0)
    return 1;
  return listing_fields(name, extension.length ? &extension : nullptr, rest, out);
}

void listing_clear(listing_file_fields *fields) {
  fields->name[0] = fields->extension[0] = '\0';
  fields->size_known = fields->time_known = fields->afternoon = false;
  fields->size = 0;
  fields->month = fields->day = fields->year = fields->hour = fields->minute = 0;
  fields->check_value = 0;
}

// In the columns when the line has them, since a stored name may hold
// blanks; else name [extension] size date time high low, apart by blanks,
// so that a long size or name that pushed the columns right still reads;
// six pieces mean no extension. A long name may follow either: seven
// pieces are tried first, and a size and a date can never stand in each
// other's place, so only one reading holds.
int listing_any_file_line(const char *line, size_t length, listing_file_fields *out) {
  if (length == 0 || listing_is_blank(line[0])) return 1;  // the name begins the line
  if (listing_column_line(line, length, out) == 0) return 0;
  piece pieces[file_piece_max];
  for (const bool has_extension : {true, false}) {
    // Nothing a reading that failed put there stays.
    listing_clear(out);
    const int count = has_extension ? file_piece_max : file_piece_max - 1;
    if (listing_pieces_and_long_name(line, length, pieces, count) != 0) continue;
    if (!listing_is_name(pieces[0], listing_name_max)) return 1;
    if (has_extension && !listing_is_name(pieces[1], listing_extension_max)) continue;
    if (listing_fields(pieces[0], has_extension ? &pieces[1] : nullptr,
                       &pieces[has_extension ? 2 : 1], out) == 0)
      return 0;
  }
  return 1;
}

// Two decimal digits of value, 0 to 99.
void put_two_digits(char *out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// text at out + at, blank-padded to width on the right (left-aligned) or
// on the left (right_aligned), whole when it is longer, as printf's %-Ns
// and %Ns: where the line goes on.
size_t put_field(char *out, size_t at, const char *text, size_t width, bool right_aligned) {
  const size_t length = strlen(text);
  const size_t pad = length < width ? width - length : 0;
  if (right_aligned) {
    memset(out + at, ' ', pad);
    at += pad;
  }
  // The line is written by its length, never read as a C string.
  memcpy(out + at, text, length);  // NOLINT(bugprone-not-null-terminated-result)
  at += length;
  if (!right_aligned) {
    memset(out + at, ' ', pad);
    at += pad;
  }
  return at;
}

// Three blanks, then four upper-case hex digits of value.
size_t put_hex_group(char *out, size_t at, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  at = put_field(out, at, "   ", 0, false);
  for (int shift = 12; shift >= 0; shift -= 4) out[at++] = digits[(value >> shift) & 0xFu];
  return at;
}

// "MM-DD-YY  HH:MMa" with the hour's leading zero blanked, or the
// placeholder, at out + at.
size_t put_stamp(char *out, size_t at, const listing_file_fields &fields) {
  char *stamp = out + at;
  if (!fields.time_known) return put_field(out, at, text_unknown_stamp, 0, false);
  put_two_digits(stamp, fields.month);
  stamp[2] = '-';
  put_two_digits(stamp + 3, fields.day);
  stamp[5] = '-';
  put_two_digits(stamp + 6, fields.year);
  stamp[8] = ' ';
  stamp[9] = ' ';
  put_two_digits(stamp + text_stamp_time_at, fields.hour);
  if (stamp[text_stamp_time_at] == '0') stamp[text_stamp_time_at] = ' ';
  stamp[text_stamp_time_at + 2] = ':';
  put_two_digits(stamp + text_stamp_time_at + 3, fields.minute);
  stamp[listing_mark_at] = fields.afternoon ? 'p' : 'a';
  return at + listing_mark_at + 1;
}

}  // namespace

int listing_line_stamp(const struct tm &local, listing_file_fields *fields) {
  // Of a year before 1 A.D. too the two digits are the year modulo 100,
  // as strftime's %y gives them; the sum is kept wide, tm_year being an
  // int that may be near its limit.
  const int64_t year = int64_t{local.tm_year} + 1900;
  fields->month = local.tm_mon + 1;
  fields->day = local.tm_mday;
  fields->year = static_cast<int>((year % 100 + 100) % 100);
  fields->hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  fields->minute = local.tm_min;
  fields->afternoon = local.tm_hour >= 12;
  fields->time_known = true;
  return 0;
}

// Put together by hand rather than by printf: parsing its format was the
// larger part of a cached small file's line.
int listing_line_write(const listing_file_fields &fields, char line[listing_file_line_max + 1],
                       size_t *length) {
  char size[24];
  if (fields.size_known)
    snprintf(size, sizeof size, "%" PRId64, fields.size);
  else
    memcpy(size, text_unknown_size, sizeof text_unknown_size);
  size_t at = put_field(line, 0, fields.name, listing_name_max, false);
  line[at++] = ' ';
  at = put_field(line, at, fields.extension, listing_extension_max, false);
  line[at++] = ' ';
  at = put_field(line, at, size, listing_size_width, true);
  at = put_field(line, at, "  ", 0, false);
  at = put_stamp(line, at, fields);
  at = put_hex_group(line, at, fields.check_value >> 16);
  at = put_hex_group(line, at, fields.check_value & 0xFFFFu);
  line[at] = '\0';
  *length = at;
  return 0;
}

int listing_line_add_long_name(const char *long_name, char line[listing_long_line_max + 1],
                               size_t *length) {
  // Made printable here whatever the caller gave, so that no line -l
  // writes holds a control character.
  line[(*length)++] = ' ';
  line[(*length)++] = ' ';
  printable_utf8(long_name, line + *length, listing_long_name_max + 1);
  *length += strlen(line + *length);
  return 0;
}

int listing_line_parse(const char *line, size_t length, listing_file_fields *fields) {
  listing_clear(fields);
  if (listing_any_file_line(line, length, fields) == 0) return 0;
  // Leave nothing of a half-read line behind.
  listing_clear(fields);
  return 1;
}

int listing_line_parse_columns(const char *line, size_t length, listing_file_fields *fields) {
  listing_clear(fields);
  if (listing_column_line(line, length, fields) == 0) return 0;
  listing_clear(fields);
  return 1;
}

int listing_line_number(const char *text, size_t length, int64_t max, int64_t *value) {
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

int listing_header_directory(const char *prefix, char display[listing_prefix_max + 1]) {
  const size_t length = strlen(prefix);
  memcpy(display, prefix, length + 1);
  if (length > 1 && prefix[length - 1] == '\\' && prefix[length - 2] != ':')
    display[length - 1] = '\0';
  return 0;
}
