// A file's stamp as local broken-down time.

#include <ctime>

#include "dos/dos.h"
#include "dos/dos_host.h"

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
  return dos_host_local_time(stamp.calendar, local);
}

// A DOS date: bits 15-9 the year from 1980, 8-5 the month, 4-0 the day; a
// DOS time: bits 15-11 the hour, 10-5 the minute, 4-0 the seconds halved.
dos_stamp dos_stamp_of_fields(uint16_t date, uint16_t time) {
  dos_stamp stamp{dos_stamp_wall, 0, {}};
  stamp.wall.year = static_cast<int16_t>(1980 + (date >> 9));
  stamp.wall.month = static_cast<unsigned char>((date >> 5) & 0x0F);
  stamp.wall.day = static_cast<unsigned char>(date & 0x1F);
  stamp.wall.hour = static_cast<unsigned char>(time >> 11);
  stamp.wall.minute = static_cast<unsigned char>((time >> 5) & 0x3F);
  // Halves 30 and 31 are past the minute; a listing shows no seconds, so
  // they are held at its last one rather than losing the whole stamp.
  const unsigned halves = time & 0x1F;
  stamp.wall.second = static_cast<unsigned char>(halves < 30 ? halves * 2 : 59);
  return stamp;
}
