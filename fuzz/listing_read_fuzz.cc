// Any bytes read as a saved listing: the reader yields the lines a plain
// split of the text gives, and every line taken apart has fields within
// their buffers that say what the line says. A file or count line written
// again as tarnix writes it reads back the same.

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
  return a.kind == b.kind && strcmp(a.directory, b.directory) == 0 &&
         strcmp(a.name, b.name) == 0 && strcmp(a.extension, b.extension) == 0 &&
         a.size_known == b.size_known && a.size == b.size && a.time_known == b.time_known &&
         a.month == b.month && a.day == b.day && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute && a.afternoon == b.afternoon &&
         a.check_value == b.check_value && a.count == b.count;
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
std::string write_file_line(const listing_line &l) {
  char date_text[32] = "?\?-?\?-?\?  ?\?:?\?";
  const char *half_day = "?";
  if (l.time_known) {
    snprintf(date_text, sizeof date_text, "%02d-%02d-%02d  %2d:%02d", l.month, l.day, l.year,
             l.hour, l.minute);
    half_day = l.afternoon ? "p" : "a";
  }
  const unsigned long high = l.check_value >> 16, low = l.check_value & 0xFFFFu;
  char text[128];
  if (l.size_known)
    snprintf(text, sizeof text, "%-8s %-3s %9ld  " "%s%s   " "%04lX   %04lX", l.name, l.extension,
             static_cast<long>(l.size), date_text, half_day, high, low);
  else
    snprintf(text, sizeof text, "%-8s %-3s %9s  " "%s%s   " "%04lX   %04lX", l.name, l.extension,
             "?", date_text, half_day, high, low);
  return text;
}

void check_line(const std::string &text) {
  static listing_line l, again;
  parse(text, &l);

  check(strnlen(l.directory, sizeof l.directory) < sizeof l.directory);
  check(strnlen(l.name, sizeof l.name) < sizeof l.name);
  check(strnlen(l.extension, sizeof l.extension) < sizeof l.extension);
  if (l.kind != listing_header) check(l.directory[0] == '\0');
  if (l.kind != listing_file)
    check(l.name[0] == '\0' && l.extension[0] == '\0' && !l.size_known && !l.time_known &&
          l.size == 0 && l.check_value == 0 && l.hour == 0 && l.month == 0);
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
      check(is_name(l.name, listing_name_max));
      check(l.extension[0] == '\0' || is_name(l.extension, listing_extension_max));
      check(body.compare(0, strlen(l.name), l.name) == 0);
      check(l.size >= 0 && (l.size_known || l.size == 0));
      check(l.size_known || !l.time_known);
      if (l.time_known)
        check(l.month >= 1 && l.month <= 12 && l.day >= 1 && l.day <= 31 && l.year >= 0 &&
              l.year <= 99 && l.hour >= 1 && l.hour <= 12 && l.minute >= 0 && l.minute <= 59);
      else
        check(l.month == 0 && l.hour == 0 && !l.afternoon);
      parse(write_file_line(l), &again);
      check(same_fields(l, again));
      break;
    }
    case listing_count: {
      check(l.count >= 0);
      char written[64];
      snprintf(written, sizeof written, "\t%d file(s) were tarnixed", static_cast<int>(l.count));
      parse(written, &again);
      check(same_fields(l, again));
      break;
    }
    case listing_skipped:
      check(body.rfind("Tarnix version ", 0) == 0 || body.rfind("Usage: ", 0) == 0 ||
            body.rfind("Note: ", 0) == 0 || body.rfind("tarnix: ", 0) == 0);
      break;
    case listing_improper:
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
  }
  check_guard(g.guard, sizeof g.guard);
  check(status == listing_read_end && count == expected.size());
  check(listing_read_line(&g.reader) == listing_read_end);
  fclose(stream);
  return 0;
}
