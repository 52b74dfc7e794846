/*
 * Converts between TDateTime day counts, Unix seconds and calendar fields. NowLocal and
 * DecodeDateTime work in local time by way of platform offsets. UtcCalendar splits 64-bit Unix
 * seconds into UTC fields with the same civil-date arithmetic.
 */
#include "DateTime.h"

#include <cmath>

#include "FileSystem.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Days are shifted to count from 0000-03-01, so a leap day falls at the end of a year; an era is
  // 400 years of 146097 days. For example, z = 0 (1970-01-01) gives era 4, doe 135080, yoe 369,
  // doy 306 and mp 10, which yields day 1, month 1 and year 1970.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

TDateTime NowLocal() {
  int64_t now = platform::NowUnixSeconds();
  // The local offset is added to the UTC seconds, which are then turned into days after the epoch.
  return kUnixEpochDays + double(now + platform::LocalOffsetSeconds(now)) / 86400.0;
}

TCalendarTime DecodeDateTime(TDateTime value) {
  int64_t seconds = int64_t(std::llround((value - kUnixEpochDays) * 86400.0));
  // Days are floored for negative values. For example, -1 second gives day -1 with 86399 seconds
  // left, which is 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  TCalendarTime t{};
  CivilFromDays(days, t.Year, t.Month, t.Day);
  t.Hour = int(rest / 3600);
  t.Minute = int(rest / 60 % 60);
  t.Second = int(rest % 60);
  return t;
}

int64_t DosTimeToUnix(TDateTime local) {
  TCalendarTime t = DecodeDateTime(local);
  // The seconds are rounded down to an even number, to the two-second steps of DOS time; for
  // example, 13 becomes 12.
  return platform::LocalCalendarToUnix(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second & ~1);
}

TCalendarTime UtcCalendar(int64_t unixSeconds) {
  // Days to civil date (H. Hinnant's algorithm), exact for every day count of 64-bit seconds.
  int64_t days = unixSeconds / 86400, rest = unixSeconds % 86400;
  // Rest is moved into 0..86399 and the day count floored, so times before 1970 get correct
  // fields.
  if (rest < 0) rest += 86400, --days;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  return {int(year), int(month), int(day), int(rest / 3600), int(rest % 3600 / 60), int(rest % 60)};
}
