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

}  // namespace
