// A file's stamp as local broken-down time.

#include <ctime>

#include "dos.h"

namespace {

// A wall-clock time is valid when it names a day of the Gregorian
// calendar and a time of day.
int dos_wall_to_tm(const dos_wall_time &wall, struct tm *local) {
  static const int days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = wall.year, month = wall.month, day = wall.day;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > days_in[month - 1]) return -1;
  if (month == 2 && day == 29 && !leap) return -1;
  if (wall.hour > 23 || wall.minute > 59 || wall.second > 59) return -1;
  *local = tm{};
  local->tm_year = year - 1900;
  local->tm_mon = month - 1;
  local->tm_mday = day;
  local->tm_hour = wall.hour;
  local->tm_min = wall.minute;
  local->tm_sec = wall.second;
  local->tm_isdst = -1;
  return 0;
}

}  // namespace

int dos_local_time(const dos_stamp &stamp, struct tm *local) {
  if (stamp.kind == dos_stamp_wall) return dos_wall_to_tm(stamp.wall, local);
  if (stamp.kind != dos_stamp_calendar) return -1;
  const time_t calendar = static_cast<time_t>(stamp.calendar);
  return localtime_r(&calendar, local) == nullptr ? -1 : 0;
}
