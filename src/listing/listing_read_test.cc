#include "listing/listing_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reader over bytes in memory, every line it yields, too-long ones
// marked with a leading '!'.
std::vector<std::string> read_all(const std::string &bytes, int *status) {
  // fmemopen wants a size above zero: an empty text is one byte, read.
  std::string copy = bytes.empty() ? std::string("#") : bytes;
  FILE *stream = fmemopen(copy.data(), copy.size(), "r");
  EXPECT_NE(stream, nullptr);
  if (bytes.empty()) getc(stream);
  static listing_reader reader;
  listing_reader_start(stream, &reader);
  std::vector<std::string> lines;
  while ((*status = listing_read_line(&reader)) == listing_read_ok) {
    EXPECT_EQ(reader.line_number, static_cast<long>(lines.size()) + 1);
    EXPECT_EQ(reader.line[reader.length], '\0');
    std::string line(reader.too_long ? "!" : "");
    line.append(reader.line, reader.length);
    lines.push_back(line);
  }
  EXPECT_EQ(listing_read_line(&reader), listing_read_end);  // and stays at the end
  fclose(stream);
  return lines;
}

TEST(ListingRead, Lines) {
  using std::string;
  const string full(listing_line_max, 'x');
  struct read_case {
    string bytes;
    std::vector<string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},  // CR LF, and a last line without its end
      {"a\n\n\nb\n", {"a", "", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"\r", {""}},
      {"a\r\r\n", {"a\r"}},  // only the CR right before the LF is the end's
      {"a\rb\n", {"a\rb"}},
      {"a\r\x1A", {"a"}},
      {"a\nb\x1A" "c\nd\n", {"a", "b"}},  // 0x1A ends the text, even mid-line
      {"a\n\x1A\nc\n", {"a"}},
      {"\x1A", {}},
      {string("a\0b\n\0\n", 6), {string("a\0b", 3), string("\0", 1)}},
      {"\xFF\xE9\n", {"\xFF\xE9"}},
      // At the limit, with or without CR; past it, too long and skipped
      // to the LF, never split.
      {full + "\r\n" + full + "\n", {full, full}},
      {full + "y\nnext\n", {"!" + full, "next"}},
      {full + "\r\r\n", {"!" + full}},
      {"x" + full + string(10000, '\r') + "tail\r\nnext", {"!x" + full.substr(1), "next"}},
      {full + "yz\x1A" "after\n", {"!" + full}},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE("bytes \"" + c.bytes.substr(0, 40) + "\" size " + std::to_string(c.bytes.size()));
    int status;
    EXPECT_EQ(read_all(c.bytes, &status), c.lines);
    EXPECT_EQ(status, listing_read_end);
  }
}

TEST(ListingRead, StreamErrorIsReported) {
  FILE *stream = fopen("/dev/null", "w");  // reading it fails
  ASSERT_NE(stream, nullptr);
  static listing_reader reader;
  listing_reader_start(stream, &reader);
  EXPECT_EQ(listing_read_line(&reader), listing_read_failed);
  fclose(stream);
}

// A file line and what it should give.
struct file_case {
  std::string line;
  std::string name;  // "NAME.EXT"
  int64_t size;      // -1 for "?"
  std::string time;  // "MM-DD-YY HH:MMa" or "?"
  uint32_t check_value;
};

// Any other line: its kind, a header's directory, a count line's count.
struct other_case {
  std::string line;
  listing_kind kind;
  int32_t count;
  std::string directory;
};

std::string parsed_time(const listing_file_fields &l) {
  if (!l.time_known) return "?";
  char text[32];
  snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d%c", l.month, l.day, l.year, l.hour,
           l.minute, l.afternoon ? 'p' : 'a');
  return text;
}

// Parses line and checks it gives kind and the fields of c (a file_case
// for a file line), and that the fields of other kinds are left empty.
void expect_parse(const std::string &text_line, listing_kind kind, const file_case &c,
                  const std::string &directory, int32_t count) {
  SCOPED_TRACE("line \"" + text_line.substr(0, 80) + "\"");
  static listing_line out;
  memset(&out, 'x', sizeof out);  // every field must be set
  // A copy with nothing after it: the parser reads only the length given.
  std::vector<char> line(text_line.begin(), text_line.end());
  ASSERT_EQ(listing_parse_line(line.data(), line.size(), &out), 0);
  EXPECT_EQ(out.kind, kind);
  EXPECT_EQ(out.directory, kind == listing_header ? directory : "");
  if (kind != listing_file) {
    EXPECT_STREQ(out.file.name, "");
    EXPECT_STREQ(out.file.extension, "");
    EXPECT_FALSE(out.file.size_known);
    EXPECT_FALSE(out.file.time_known);
    EXPECT_EQ(out.file.check_value, 0u);
  }
  if (kind == listing_file) {
    EXPECT_EQ(std::string(out.file.name) + "." + out.file.extension, c.name);
    EXPECT_EQ(out.file.size_known ? out.file.size : -1, c.size);
    EXPECT_EQ(parsed_time(out.file), c.time);
    EXPECT_EQ(out.file.check_value, c.check_value);
  }
  EXPECT_EQ(out.count, kind == listing_count ? count : 0);
}

void expect_file(const file_case &c) { expect_parse(c.line, listing_file, c, "", 0); }

void expect_other(const other_case &c) { expect_parse(c.line, c.kind, {}, c.directory, c.count); }

TEST(ListingParse, FileLines) {
  const file_case cases[] = {
      // As tarnix writes them.
      {"ABC      TXT         3  03-05-94   2:07p   CADB   BE3D", "ABC.TXT", 3,
       "03-05-94 02:07p", 0xCADBBE3D},
      {"EMPTY    DAT         0  12-31-93  12:05a   FFFF   FFFF", "EMPTY.DAT", 0,
       "12-31-93 12:05a", 0xFFFFFFFF},
      {"README               ?  ?\?-?\?-?\?  ?\?:?\?\?   FFFF   FFFF", "README.", -1,
       "?", 0xFFFFFFFF},
      {"ODDTIME  X          12  ?\?-?\?-?\?  ?\?:?\?\?   0000   0001", "ODDTIME.X", 12,
       "?", 1},  // a size, but a time that could not be converted
      {"ABCDEFGH TXT      4096  01-01-80  10:00a   1234   5678", "ABCDEFGH.TXT",
       4096, "01-01-80 10:00a", 0x12345678},
      // A name of digits: six pieces mean no extension, seven one.
      {"1234                56  02-02-02   1:01a   0000   0000", "1234.", 56,
       "02-02-02 01:01a", 0},
      {"1234     567        56  02-02-02   1:01a   0000   0000", "1234.567", 56,
       "02-02-02 01:01a", 0},
      // Columns pushed right by a wide size; lower-case hex; CR and
      // trailing blanks; tabs between pieces; bytes of a DOS code page.
      {"BIG      ISO  2147483649  01-02-03  11:59p   abcd   EF01", "BIG.ISO",
       2147483649, "01-02-03 11:59p", 0xABCDEF01},
      {"MAX      BIN 9223372036854775807  01-02-03  11:59p   0000   0000",
       "MAX.BIN", INT64_MAX, "01-02-03 11:59p", 0},
      {"A        B           1  01-02-03   1:00p   0000   0000\r", "A.B", 1,
       "01-02-03 01:00p", 0},
      {"A        B           1  01-02-03   1:00p   0000   0000  \t \r", "A.B", 1,
       "01-02-03 01:00p", 0},
      {"A\tB\t1\t01-02-03\t1:00p\t0000\t0000", "A.B", 1, "01-02-03 01:00p", 0},
      {"\x80\xE9$~!     {}#         1  01-02-03   1:00p   0000   0000",
       "\x80\xE9$~!.{}#", 1, "01-02-03 01:00p", 0},
      // A stored name with blanks inside, told by its columns.
      {"MY FILE  TXT         3  03-05-94   2:07p   CADB   BE3D", "MY FILE.TXT", 3,
       "03-05-94 02:07p", 0xCADBBE3D},
      {"A B C D  X Y         3  03-05-94   2:07p   CADB   BE3D", "A B C D.X Y", 3,
       "03-05-94 02:07p", 0xCADBBE3D},
      {"M\x9ALL 1           0  12-31-93  12:05a   FFFF   FFFF", "M\x9ALL 1.", 0,
       "12-31-93 12:05a", 0xFFFFFFFF},
      {"A B      TXT         ?  ?\?-?\?-?\?  ?\?:?\?\?   FFFF   FFFF", "A B.TXT", -1,
       "?", 0xFFFFFFFF},
  };
  for (const file_case &c : cases) expect_file(c);
}

TEST(ListingParse, ImproperFileLines) {
  const char *const lines[] = {
      "ABC      TXT         3  03-05-94   2:07p   CADB",  // a field missing
      "ABC      TXT         3  03-05-94   2:07p   CADB   BE3D 0000",  // no long name's gap
      "ABC      TXT         3  03-05-94   2:07p   CADG   BE3D",  // not hex
      "ABC      TXT         3  03-05-94   2:07p   CAD   BE3D",
      "ABC      TXT         3  03-05-94   2:07p   CADB   BE3D0",
      "ABC      TXT         3  03-05-94  13:07p   CADB   BE3D",  // hour 13
      "ABC      TXT         3  03-05-94   0:07p   CADB   BE3D",
      "ABC      TXT         3  03-05-94  02:07p   CADB   BE3D",  // zero not blanked
      "ABC      TXT         3  03-05-94   2:60p   CADB   BE3D",
      "ABC      TXT         3  03-05-94   2:07x   CADB   BE3D",
      "ABC      TXT         3  03-05-94   2:07    CADB   BE3D",
      "ABC      TXT         3  03-05-94   207p    CADB   BE3D",
      "ABC      TXT         3  13-05-94   2:07p   CADB   BE3D",  // month 13
      "ABC      TXT         3  03-00-94   2:07p   CADB   BE3D",
      "ABC      TXT         3  03/05/94   2:07p   CADB   BE3D",
      "ABC      TXT         3  3-05-94    2:07p   CADB   BE3D",
      "ABC      TXT         3  03-05-94  ?\?:?\?\?   CADB   BE3D",  // half a placeholder
      "README               ?  03-05-94   2:07p   FFFF   FFFF",  // no size, but a time
      "ABC      TXT        -3  03-05-94   2:07p   CADB   BE3D",
      "ABC      TXT        3k  03-05-94   2:07p   CADB   BE3D",
      "MAX      BIN 9223372036854775808  01-02-03  11:59p   0000   0000",
      "ABCDEFGHI TXT        3  03-05-94   2:07p   CADB   BE3D",  // name too long
      "ABC      TEXT        3  03-05-94   2:07p   CADB   BE3D",
      "ABC.TXT              3  03-05-94   2:07p   CADB   BE3D",
      "A*C      TXT         3  03-05-94   2:07p   CADB   BE3D",
      "ABC      T\"T         3  03-05-94   2:07p   CADB   BE3D",
      " ABC     TXT         3  03-05-94   2:07p   CADB   BE3D",  // indented
      "ABC      TXT         3  03-05-94   2:07p   CADB\rBE3D",
      // Blanks inside a name read only in its columns.
      "MY FILE TXT          3  03-05-94   2:07p   CADB   BE3D",
      "MY FILE   TXT        3  03-05-94   2:07p   CADB   BE3D",
      "MY FILE   TX T       3  03-05-94   2:07p   CADB   BE3D",
      "MY FILE   TXT       3   03-05-94   2:07p   CADB",
      "MY*FILE  TXT         3  03-05-94   2:07p   CADB   BE3D",
      "MY FILE   XT         3  03-05-94   2:07p   CADB   BE3D",  // extension indented
      "MY FILE  TXT        3k  03-05-94   2:07p   CADB   BE3D",
  };
  for (const char *line : lines) expect_other({line, listing_improper, 0, ""});
  expect_other({std::string(lines[0]) + " BE3D" + '\0', listing_improper, 0, ""});
  expect_other({"AB" + std::string(1, '\0') + "      TXT         3  03-05-94   2:07p   CADB   BE3D",
                listing_improper, 0, ""});
}

TEST(ListingParse, OtherLines) {
  const std::string long_directory(listing_line_max - 13, 'D');
  const other_case cases[] = {
      {"", listing_blank, 0, ""},
      {" \t \r", listing_blank, 0, ""},
      {std::string("\0", 1), listing_improper, 0, ""},
      {"Directory of C:\\TEST", listing_header, 0, "C:\\TEST"},
      {"Directory of C:\\  MY DIR  \r", listing_header, 0, "C:\\  MY DIR"},
      {"Directory of \xC4\xC9", listing_header, 0, "\xC4\xC9"},
      {"Directory of " + long_directory, listing_header, 0, long_directory},
      {"Directory of " + long_directory + "D", listing_improper, 0, ""},
      {"Directory of  \r", listing_improper, 0, ""},
      {"Directory of C:\\A\tB", listing_improper, 0, ""},
      {"Directory of C:\\A\x7F", listing_improper, 0, ""},
      {"directory of C:\\", listing_improper, 0, ""},
      {"Directory  of C:\\", listing_improper, 0, ""},
      {"\t2 file(s) were tarnixed", listing_count, 2, ""},
      {"        0 file(s) were tarnixed\r", listing_count, 0, ""},
      {"\t2147483647 file(s) were tarnixed", listing_count, INT32_MAX, ""},
      {"\t2147483648 file(s) were tarnixed", listing_improper, 0, ""},
      {"\t-1 file(s) were tarnixed", listing_improper, 0, ""},
      {"\t file(s) were tarnixed", listing_improper, 0, ""},
      {"\t2 files were tarnixed", listing_improper, 0, ""},
      {"Tarnix version 1.00 (c) the tarnix developers", listing_skipped, 0, ""},
      {"Usage: TARNIX  [drive:][path][filename]", listing_skipped, 0, ""},
      {"Note:  Wildcards are allowed.\r", listing_skipped, 0, ""},
      {"tarnix: error opening file C:\\X\\A.TXT", listing_skipped, 0, ""},
      {"tarnix: error reading file C:\\MY DIR\\B", listing_skipped, 0, ""},
      {"tarnix: error writing standard output", listing_skipped, 0, ""},
      {"tarnix: directory loop at A:\\SUB\\LOOP", listing_skipped, 0, ""},
      {"tarnix: error reading directory GAMES\\LOCKED", listing_skipped, 0, ""},
      {"tarnix: path too long C:\\A\\B", listing_skipped, 0, ""},
      {"tarnix: error opening file ", listing_improper, 0, ""},
      {"tarnix: directory loop at ", listing_improper, 0, ""},
      {"tarnix: error reading directory", listing_improper, 0, ""},
      {"tarnix: C:\\LIST.TXT is the listing being written: not listed", listing_skipped, 0, ""},
      {"tarnix:  is the listing being written: not listed", listing_improper, 0, ""},
      {"tarnix: is the listing being written: not listed", listing_improper, 0, ""},
      {"tarnix: out of paper", listing_improper, 0, ""},
      // A hint, a directory read in part and an archive -a could not enter.
      {"tarnix: -q is taken as a file specification: tarnix has no such option (-- ends the options)",
       listing_skipped, 0, ""},
      {"tarnix: HOST names a directory: HOST\\*.* lists its files", listing_skipped, 0, ""},
      {"tarnix: damaged directory D:\\DOCS: damaged directory record", listing_skipped, 0, ""},
      {"tarnix: ARCH\\CUT.ZIP: not read as a directory: damaged archive", listing_skipped, 0, ""},
      {"tarnix: damaged directory ", listing_improper, 0, ""},
      {"tarnix:  names a directory: ", listing_improper, 0, ""},
      {"Tarnix version", listing_improper, 0, ""},
      {"Usage: TARNIX [drive:][path][filename]", listing_improper, 0, ""},
      // Comments, a file line commented out among them; none of the other
      // kinds begins with '#'.
      {"#", listing_comment, 0, ""},
      {"# made on 03-05-94 \r", listing_comment, 0, ""},
      {"#ABC      TXT         3  03-05-94   2:07p   CADB   BE3D", listing_comment, 0, ""},
      {"#Directory of C:\\TEST", listing_comment, 0, ""},
      {"#\t2 file(s) were tarnixed", listing_comment, 0, ""},
      {" # indented", listing_improper, 0, ""},
  };
  for (const other_case &c : cases) expect_other(c);
  // A file whose name begins with '#' has its line in the columns.
  expect_file({"#1       TXT         3  03-05-94   2:07p   CADB   BE3D", "#1.TXT", 3,
               "03-05-94 02:07p", 0xCADBBE3D});
  expect_file({"#        TXT         3  03-05-94   2:07p   CADB   BE3D", "#.TXT", 3,
               "03-05-94 02:07p", 0xCADBBE3D});
}

// A line read whole from a saved listing with both streams in it.
TEST(ListingParse, SavedListing) {
  const std::string saved =
      "Tarnix version 1.00 (c) the tarnix developers\r\n"
      "Directory of C:\\TEST\r\n\r\n"
      "ABC      TXT         3  03-05-94   2:07p   CADB   BE3D\r\n"
      "tarnix: error opening file C:\\TEST\\LOCKED.DAT\r\n"
      "\r\n\t1 file(s) were tarnixed\r\n\x1A";
  int status;
  const std::vector<std::string> lines = read_all(saved, &status);
  const listing_kind kinds[] = {listing_skipped, listing_header, listing_blank,
                                listing_file,    listing_skipped, listing_blank,
                                listing_count};
  ASSERT_EQ(lines.size(), std::size(kinds));
  static listing_line out;
  for (size_t i = 0; i < lines.size(); ++i) {
    listing_parse_line(lines[i].data(), lines[i].size(), &out);
    EXPECT_EQ(out.kind, kinds[i]) << "line " << i + 1;
  }
}

}  // namespace
