#include "listing/listing_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string written(const listing_file_fields &fields) {
  char line[listing_file_line_max + 1];
  size_t length = 0;
  EXPECT_EQ(listing_line_write(fields, line, &length), 0);
  EXPECT_EQ(strlen(line), length);
  return std::string(line, length);
}

// Each line reads as the fields given and writes back byte for byte.
TEST(ListingLine, RoundTrip) {
  const struct {
    std::string line;
    const char *name, *extension;
    int64_t size;  // -1: "?"
    uint32_t check_value;
  } cases[] = {
      {"ABC      TXT         3  03-05-94   2:07p   CADB   BE3D", "ABC", "TXT", 3, 0xCADBBE3D},
      {"EMPTY    DAT         0  12-31-93  12:05a   FFFF   FFFF", "EMPTY", "DAT", 0, 0xFFFFFFFF},
      {"ABCDEFGH X        4096  01-01-80  10:00a   0001   0000", "ABCDEFGH", "X", 4096, 0x10000},
      {"README               ?  ?\?-?\?-?\?  ?\?:?\?\?   0000   FFFF", "README", "", -1,
       0xFFFF},
      // A size, but a time that could not be converted.
      {"ODDTIME  X          12  ?\?-?\?-?\?  ?\?:?\?\?   1234   5678", "ODDTIME", "X", 12,
       0x12345678},
      // Blanks inside a stored name, and bytes of a DOS code page.
      {"MY FILE  T T         3  03-05-94   2:07p   CADB   BE3D", "MY FILE", "T T", 3, 0xCADBBE3D},
      {"\x80\xE9$~!    \xFF{}         1  01-02-03   1:00p   0000   0000", "\x80\xE9$~!", "\xFF{}",
       1, 0},
      {"A B      TXT         ?  ?\?-?\?-?\?  ?\?:?\?\?   FFFF   FFFF", "A B", "TXT", -1,
       0xFFFFFFFF},
      // Sizes wider than their column push the rest right.
      {"BIG      ISO 2147483649  01-02-03  11:59p   ABCD   EF01", "BIG", "ISO", 2147483649,
       0xABCDEF01},
      {"MAX      BIN 9223372036854775807  01-02-03  11:59p   0000   0000", "MAX", "BIN",
       INT64_MAX, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    listing_file_fields fields;
    ASSERT_EQ(listing_line_parse(c.line.data(), c.line.size(), &fields), 0);
    EXPECT_STREQ(fields.name, c.name);
    EXPECT_STREQ(fields.extension, c.extension);
    EXPECT_EQ(fields.size_known ? fields.size : -1, c.size);
    EXPECT_EQ(fields.check_value, c.check_value);
    EXPECT_EQ(written(fields), c.line);
  }
}

// Local time as the line shows it: the 12-hour clock with its leading
// zero blanked, the year in two digits, also past 2099 and before 1 A.D.
TEST(ListingLine, Stamps) {
  const struct {
    int year, month, day, hour, minute;
    const char *shown;
  } cases[] = {
      {1994, 3, 5, 14, 7, "03-05-94   2:07p"},   {1993, 12, 31, 0, 5, "12-31-93  12:05a"},
      {2000, 1, 1, 12, 0, "01-01-00  12:00p"},   {1980, 1, 1, 9, 59, "01-01-80   9:59a"},
      {2107, 12, 31, 23, 59, "12-31-07  11:59p"}, {-1, 6, 15, 11, 0, "06-15-99  11:00a"},
      {-101, 2, 3, 10, 30, "02-03-99  10:30a"},  {-150, 1, 1, 0, 0, "01-01-50  12:00a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    listing_file_fields fields{};
    memcpy(fields.name, "A", 2);
    fields.size_known = true;
    ASSERT_EQ(listing_line_stamp(local, &fields), 0);
    EXPECT_EQ(written(fields),
              std::string("A                    0  ") + c.shown + "   0000   0000");
  }
}

// A long name after the check value (-l) is passed over, wherever the
// line's pieces stand; only a gap of two blanks or a tab before it makes
// it one, and a control character in it makes the line none.
TEST(ListingLine, LongNamesArePassedOver) {
  const struct {
    std::string line;
    const char *name, *extension;  // null: improper
    int64_t size;
  } cases[] = {
      {"GAB5B9~1 SAV         3  12-26-26   9:08a   1290   8585  Game save 2000.sav", "GAB5B9~1",
       "SAV", 3},
      {"MY FILE  T T         3  03-05-94   2:07p   CADB   BE3D  a  b  ", "MY FILE", "T T", 3},
      // Pieces that look like the line's own, and a leading blank.
      {"AB1234~1 TXT         3  03-05-94   2:07p   CADB   BE3D   0000   1111", "AB1234~1", "TXT",
       3},
      {"AB1234~1 TXT         3  03-05-94   2:07p   CADB   BE3D\t\xC3\x84rger.txt", "AB1234~1",
       "TXT", 3},
      // Wide sizes, with and without an extension, and a size that would
      // read as an extension.
      {"BIG      ISO 2147483649  01-02-03  11:59p   ABCD   EF01  big disc.iso", "BIG", "ISO",
       2147483649},
      {"BIGNOEXT 2147483649  01-02-03  11:59p   ABCD   EF01  big disc", "BIGNOEXT", "",
       2147483649},
      {"BIGNOEXT 12  01-02-03  11:59p   ABCD   EF01  x y", "BIGNOEXT", "", 12},
      {"README               ?  ?\?-?\?-?\?  ?\?:?\?\?   0000   FFFF  read me", "README", "", -1},
      // Its columns read a size before they fail: nothing of that stays.
      {"1234                56  ?  ?\?-?\?-?\?  ?\?:?\?\?   1234   5678", "1234", "56", -1},
      {"ABC      TXT         3  03-05-94   2:07p   CADB   BE3D x", nullptr, nullptr, 0},
      {"BIGNOEXT 2147483649  01-02-03  11:59p   ABCD   EF01 x", nullptr, nullptr, 0},
      {"ABC      TXT         3  03-05-94   2:07p   CADB   BE3D  a\x1b[2Jb", nullptr, nullptr, 0},
      {"ABC      TXT         3  03-05-94   2:07p   CADB   BE3D  a\x7F", nullptr, nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    listing_file_fields fields;
    const int parsed = listing_line_parse(c.line.data(), c.line.size(), &fields);
    if (c.name == nullptr) {
      EXPECT_NE(parsed, 0);
      continue;
    }
    ASSERT_EQ(parsed, 0);
    EXPECT_STREQ(fields.name, c.name);
    EXPECT_STREQ(fields.extension, c.extension);
    EXPECT_EQ(fields.size_known ? fields.size : -1, c.size);
    if (!fields.size_known) {
      EXPECT_EQ(fields.size, 0);
    }
  }
}

// What -l puts at a line's end: two blanks and the name's printable form,
// never more than listing_long_name_max bytes, a cut one ending in "..."
// after a whole character; and the line still reads as it was.
TEST(ListingLine, LongNameWrittenReadsBack) {
  const std::string ae = "\xC3\xA4";  // ä, two bytes
  const std::string long_ascii(listing_long_name_max, 'x');
  // 'x' then ä to past the bound; cut, the whole ä that leave room for "...".
  std::string many_ae, cut_ae;
  while (many_ae.size() < listing_long_name_max) many_ae.append(ae);
  while (1 + cut_ae.size() + ae.size() + 3 <= listing_long_name_max) cut_ae.append(ae);
  const struct {
    std::string given, shown;
  } cases[] = {
      {"Game save 2000.sav", "Game save 2000.sav"},
      {"\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x98\x80.txt", "\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x98\x80.txt"},
      // Controls, C1 controls, bytes of no sequence, a cut sequence,
      // overlong forms and surrogates: each byte one '?'.
      {"a\tb\x1b[2J\x7F", "a?b?[2J?"},
      {"c\xC2\x9B" "1m\xC2\xA0", "c?1m\xC2\xA0"},
      {"\xFF\xFE l\xE9ger \xC3", "?? l?ger ?"},
      {"\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80", "?? ??? ??? ????"},
      // At the bound whole; one past it cut, and a sequence never split.
      {long_ascii, long_ascii},
      {long_ascii + "y", std::string(listing_long_name_max - 3, 'x') + "..."},
      {"x" + many_ae, "x" + cut_ae + "..."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.given.substr(0, 40));
    listing_file_fields fields{};
    memcpy(fields.name, "AB1234~1", 9);
    memcpy(fields.extension, "TXT", 4);
    fields.size_known = true;
    fields.size = 3;
    fields.check_value = 0xCADBBE3D;
    char line[listing_long_line_max + 1];
    size_t length = 0;
    listing_line_write(fields, line, &length);
    const std::string plain(line, length);
    ASSERT_EQ(listing_line_add_long_name(c.given.c_str(), line, &length), 0);
    EXPECT_EQ(strlen(line), length);
    EXPECT_EQ(std::string(line, length), plain + "  " + c.shown);
    EXPECT_LE(length - plain.size() - 2, static_cast<size_t>(listing_long_name_max));
    listing_file_fields back;
    ASSERT_EQ(listing_line_parse(line, length, &back), 0);
    EXPECT_STREQ(back.name, "AB1234~1");
    EXPECT_EQ(back.check_value, 0xCADBBE3Du);
  }
}

}  // namespace
