// Stamps as local time: a calendar time through the time zone, a
// wall-clock time as recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "dos/dos.h"
#include "test_support.h"

namespace {

TEST(DosLocalTime, FollowsTheTimeZone) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  struct tm local;
  dos_stamp stamp{dos_stamp_calendar, utc_time(2026, 7, 1, 12, 0), {}};
  ASSERT_EQ(dos_local_time(stamp, &local), 0);
  EXPECT_EQ(local.tm_hour, 8);
  stamp.calendar = utc_time(2026, 1, 1, 12, 0);
  ASSERT_EQ(dos_local_time(stamp, &local), 0);
  EXPECT_EQ(local.tm_hour, 7);
  unsetenv("TZ");
  tzset();
}

// A wall-clock stamp is taken as recorded, in no time zone; one that is no
// date or time is refused, and so is none.
TEST(DosLocalTime, WallClockStampsAsRecorded) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  auto stamp = [](int year, int month, int day, int hour, int minute, int second) {
    dos_stamp made{dos_stamp_wall, 0, {}};
    made.wall = {static_cast<int16_t>(year), static_cast<unsigned char>(month),
                 static_cast<unsigned char>(day), static_cast<unsigned char>(hour),
                 static_cast<unsigned char>(minute), static_cast<unsigned char>(second)};
    return made;
  };
  struct tm unused;
  EXPECT_NE(dos_local_time(dos_stamp{dos_stamp_none, 0, {}}, &unused), 0);
  const struct {
    dos_stamp info;
    bool valid;
  } cases[] = {
      {stamp(1994, 3, 5, 14, 7, 58), true},  {stamp(2000, 2, 29, 0, 0, 0), true},
      {stamp(2107, 12, 31, 23, 59, 58), true}, {stamp(1980, 0, 1, 0, 0, 0), false},
      {stamp(1980, 13, 1, 0, 0, 0), false},  {stamp(1980, 1, 0, 0, 0, 0), false},
      {stamp(1999, 2, 29, 0, 0, 0), false},  {stamp(1980, 4, 31, 0, 0, 0), false},
      {stamp(1980, 1, 1, 24, 0, 0), false},  {stamp(1980, 1, 1, 0, 60, 0), false},
      {stamp(1980, 1, 1, 0, 0, 60), false},
  };
  for (const auto &c : cases) {
    const dos_wall_time &wall = c.info.wall;
    SCOPED_TRACE(std::to_string(wall.year) + "-" + std::to_string(wall.month) + "-" +
                 std::to_string(wall.day));
    struct tm local;
    ASSERT_EQ(dos_local_time(c.info, &local) == 0, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(local.tm_year + 1900, wall.year);
    EXPECT_EQ(local.tm_mon + 1, wall.month);
    EXPECT_EQ(local.tm_mday, wall.day);
    EXPECT_EQ(local.tm_hour, wall.hour);
    EXPECT_EQ(local.tm_sec, wall.second);
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
