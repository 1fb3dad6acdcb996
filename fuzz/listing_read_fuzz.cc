// Any bytes read as a saved listing: the reader yields the lines a plain
// split of the text gives, and every line taken apart has fields within
// their buffers that say what the line says. A file or count line written
// again as tarnix writes it reads back the same, and a file line with any
// long name after it, as -l writes one, too.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listing/listing_read.h"

namespace {

// Guard bytes after each struct: a write past its last field shows here
// even where the sanitizer's red zone would not.
struct guarded_line {
  listing_line line;
  unsigned char guard[64];
};

struct guarded_reader {
  listing_reader reader;
  unsigned char guard[64];
};

void check(bool condition) {
  if (!condition) abort();
}

void check_guard(const unsigned char *guard, size_t size) {
  for (size_t i = 0; i < size; ++i) check(guard[i] == 0x5A);
}

bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_name_char(char c) {
  return static_cast<unsigned char>(c) > 0x20 && strchr("/\\:*?\"<>|.", c) == nullptr;
}

// A stored name may hold blanks inside, never at either end.
bool is_name(const char *text, size_t max) {
  const size_t length = strlen(text);
  if (length < 1 || length > max) return false;
  if (text[0] == ' ' || text[length - 1] == ' ') return false;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ' && !is_name_char(text[i])) return false;
  return true;
}

// The lines the reader should give: the text up to its first 0x1A, split
// at each LF, a CR before each end taken off; no line after a final LF.
std::vector<std::string> expected_lines(const std::string &bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool same_fields(const listing_line &a, const listing_line &b) {
  const listing_file_fields &f = a.file, &g = b.file;
  return a.kind == b.kind && strcmp(a.directory, b.directory) == 0 &&
         strcmp(f.name, g.name) == 0 && strcmp(f.extension, g.extension) == 0 &&
         f.size_known == g.size_known && f.size == g.size && f.time_known == g.time_known &&
         f.month == g.month && f.day == g.day && f.year == g.year && f.hour == g.hour &&
         f.minute == g.minute && f.afternoon == g.afternoon &&
         f.check_value == g.check_value && a.count == b.count;
}

// Parses text from an exact-size copy, so that a read past its length is
// caught, and checks the struct's guard.
void parse(const std::string &text, listing_line *out) {
  static guarded_line g;
  memset(&g, 0x5A, sizeof g);
  std::vector<char> copy(text.begin(), text.end());
  check(listing_parse_line(copy.data(), copy.size(), &g.line) == 0);
  check_guard(g.guard, sizeof g.guard);
  *out = g.line;
}

// The file line as tarnix writes it, without its LF.
std::string write_file_line(const listing_file_fields &fields) {
  char text[listing_file_line_max + 1];
  size_t length;
  check(listing_line_write(fields, text, &length) == 0);
  check(length <= listing_file_line_max && text[length] == '\0');
  return std::string(text, length);
}

// The file line of fields written again with a long name after it, as -l
// writes one (name, any bytes, made printable and cut): within the longest
// such line, nothing added that a terminal acts on, and the same fields
// read back.
void check_long_name(const listing_file_fields &fields, const std::string &name,
                     const listing_line &l) {
  static struct {
    char line[listing_long_line_max + 1];
    unsigned char guard[64];
  } g;
  memset(&g, 0x5A, sizeof g);
  const std::string written = write_file_line(fields);
  memcpy(g.line, written.data(), written.size());
  size_t length = written.size();
  check(listing_line_add_long_name(name.c_str(), g.line, &length) == 0);
  check_guard(g.guard, sizeof g.guard);
  check(length <= listing_long_line_max && g.line[length] == '\0');
  check(length - written.size() <= 2 + listing_long_name_max);
  for (size_t i = written.size(); i < length; ++i) {
    const auto b = static_cast<unsigned char>(g.line[i]);
    check(b >= 0x20 && b != 0x7F);
  }
  static listing_line again;
  parse(std::string(g.line, length), &again);
  check(same_fields(l, again));
}

void check_line(const std::string &text) {
  static listing_line l, again;
  parse(text, &l);

  check(strnlen(l.directory, sizeof l.directory) < sizeof l.directory);
  check(strnlen(l.file.name, sizeof l.file.name) < sizeof l.file.name);
  check(strnlen(l.file.extension, sizeof l.file.extension) < sizeof l.file.extension);
  if (l.kind != listing_header) check(l.directory[0] == '\0');
  if (l.kind != listing_file)
    check(l.file.name[0] == '\0' && l.file.extension[0] == '\0' && !l.file.size_known &&
          !l.file.time_known && l.file.size == 0 && l.file.check_value == 0 && l.file.hour == 0 &&
          l.file.month == 0);
  if (l.kind != listing_count) check(l.count == 0);
  if (text.find('\0') != std::string::npos || text.size() > listing_line_max)
    check(l.kind == listing_improper);

  size_t end = text.size();
  while (end > 0 && is_trailing(text[end - 1])) --end;
  const std::string body = text.substr(0, end);

  switch (l.kind) {
    case listing_blank:
      check(body.empty());
      break;
    case listing_header: {
      const std::string directory = l.directory;
      check(!directory.empty() && body == "Directory of " + directory);
      for (char c : directory) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      break;
    }
    case listing_file: {
      const listing_file_fields &f = l.file;
      check(is_name(f.name, listing_name_max));
      check(f.extension[0] == '\0' || is_name(f.extension, listing_extension_max));
      check(body.compare(0, strlen(f.name), f.name) == 0);
      check(f.size >= 0 && (f.size_known || f.size == 0));
      check(f.size_known || !f.time_known);
      if (f.time_known)
        check(f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.year >= 0 &&
              f.year <= 99 && f.hour >= 1 && f.hour <= 12 && f.minute >= 0 && f.minute <= 59);
      else
        check(f.month == 0 && f.hour == 0 && !f.afternoon);
      parse(write_file_line(f), &again);
      check(same_fields(l, again));
      check_long_name(f, text, l);
      // A line beginning with '#' is a file's only in tarnix's columns.
      if (body[0] == '#') {
        static listing_file_fields columns;
        check(listing_line_parse_columns(body.data(), body.size(), &columns) == 0);
      }
      break;
    }
    case listing_comment: {
      static listing_file_fields columns;
      check(!body.empty() && body[0] == '#');
      check(listing_line_parse_columns(body.data(), body.size(), &columns) != 0);
      break;
    }
    case listing_count: {
      check(l.count >= 0);
      parse("\t" + std::to_string(l.count) + text_count_tail, &again);
      check(same_fields(l, again));
      break;
    }
    case listing_skipped:
      check(body.rfind("Tarnix version ", 0) == 0 || body.rfind("Usage: ", 0) == 0 ||
            body.rfind("Note: ", 0) == 0 || body.rfind("tarnix: ", 0) == 0);
      break;
    case listing_improper:
      check(body.empty() || body[0] != '#' || text.find('\0') != std::string::npos ||
            text.size() > listing_line_max);
      break;
    default:
      check(false);
  }

  // Blanks and a CR at the end change nothing.
  if (text.size() + 2 <= listing_line_max) {
    parse(text + " \r", &again);
    check(same_fields(l, again));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::vector<std::string> expected = expected_lines(bytes);

  // fmemopen wants a size above zero: an empty text is one byte, read.
  std::string copy = bytes.empty() ? std::string("#") : bytes;
  FILE *stream = fmemopen(copy.data(), copy.size(), "r");
  check(stream != nullptr);
  if (bytes.empty()) getc(stream);

  static guarded_reader g;
  memset(&g, 0x5A, sizeof g);
  check(listing_reader_start(stream, &g.reader) == 0);
  size_t count = 0;
  std::string previous;
  int status;
  while ((status = listing_read_line(&g.reader)) == listing_read_ok) {
    check_guard(g.guard, sizeof g.guard);
    const listing_reader &r = g.reader;
    check(count < expected.size());
    const std::string &want = expected[count];
    ++count;
    check(r.line_number == static_cast<long>(count));
    check(r.length <= listing_line_max && r.line[r.length] == '\0');
    check(r.too_long == (want.size() > listing_line_max));
    const std::string line(r.line, r.length);
    check(line == want.substr(0, listing_line_max));
    check_line(line);
    // A reason follows "error reading file PATH" and starts "tarnix: PATH: ".
    if (listing_is_reason_after(previous.data(), previous.size(), line.data(), line.size())) {
      const std::string path = previous.substr(27, previous.find_last_not_of(" \t\r") - 26);
      check(previous.compare(0, 27, "tarnix: error reading file ") == 0);
      check(line.compare(0, 8 + path.size() + 2, "tarnix: " + path + ": ") == 0);
      check(line.size() > 8 + path.size() + 2);
    }
    previous = line;
  }
  check_guard(g.guard, sizeof g.guard);
  check(status == listing_read_end && count == expected.size());
  check(listing_read_line(&g.reader) == listing_read_end);
  fclose(stream);
  return 0;
}
