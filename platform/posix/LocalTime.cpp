// The clock and local time: now, the offset from UTC, and a local calendar time as a moment.
#include <ctime>

#include "FileSystem.h"

namespace platform {

int64_t NowUnixSeconds() {
  return int64_t(::time(nullptr));
}

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  time_t t = time_t(unixSeconds);
  struct tm local;
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return int32_t(local.tm_gmtoff);
}

int64_t LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return int64_t(::mktime(&local));
}

}  // namespace platform
