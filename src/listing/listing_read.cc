#include "listing/listing_read.h"

#include <cstring>

#include "listing/listing_text.h"

namespace {

constexpr int dos_end_of_file = 0x1A;

// At a line's end a CR goes with the blanks.
bool listing_is_trailing(char c) { return listing_is_blank(c) || c == '\r'; }

bool listing_starts_with(const char *line, size_t length, const char *prefix) {
  const size_t size = strlen(prefix);
  return length >= size && memcmp(line, prefix, size) == 0;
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
  if (listing_line_number(line + start, end - start, INT32_MAX, &count) != 0) return 1;
  out->count = static_cast<int32_t>(count);
  return 0;
}

// text_lead, some text, infix, then more text.
bool listing_has_infix(const char *line, size_t length, const char *infix) {
  const size_t lead = strlen(text_lead), size = strlen(infix);
  if (length <= lead + 1 + size || !listing_starts_with(line, length, text_lead)) return false;
  for (size_t at = lead + 1; at + size < length; ++at)
    if (memcmp(line + at, infix, size) == 0) return true;
  return false;
}

// The banner, the two lines of the usage text and the messages of a
// listing run, each of which names a file or the output.
bool listing_is_skipped(const char *line, size_t length) {
  static const char *const whole[] = {text_usage, text_usage_note, text_output_failed};
  static const char *const followed_by_path[] = {text_error_opening, text_error_reading,
                                                 text_directory_loop, text_error_reading_directory,
                                                 text_path_too_long, text_damaged_directory};
  static const char *const infixes[] = {text_taken_as_specification, text_names_directory,
                                        text_not_read_as_directory};
  if (listing_starts_with(line, length, text_banner_start)) return true;
  for (const char *text : whole)
    if (length == strlen(text) && memcmp(line, text, length) == 0) return true;
  for (const char *text : followed_by_path)
    if (length > strlen(text) && listing_starts_with(line, length, text)) return true;
  for (const char *infix : infixes)
    if (listing_has_infix(line, length, infix)) return true;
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
  out->directory[0] = '\0';
  out->file = listing_file_fields{};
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
  if (line[0] == '#' && listing_line_parse_columns(line, length, &out->file) != 0) {
    out->kind = listing_comment;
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
  if (listing_line_parse(line, length, &out->file) == 0) out->kind = listing_file;
  return 0;
}

bool listing_is_reason_after(const char *previous, size_t previous_length, const char *line,
                             size_t length) {
  while (previous_length > 0 && listing_is_trailing(previous[previous_length - 1])) --previous_length;
  const size_t reading = strlen(text_error_reading), lead = strlen(text_lead);
  if (previous_length <= reading || !listing_starts_with(previous, previous_length, text_error_reading))
    return false;
  const size_t path = previous_length - reading;
  return length > lead + path + 2 && listing_starts_with(line, length, text_lead) &&
         memcmp(line + lead, previous + reading, path) == 0 && line[lead + path] == ':' &&
         line[lead + path + 1] == ' ';
}
