// The clock and local time: now, the offset from UTC, and a local calendar time as a moment.
#include <ctime>

#include "FileSystem.h"
#include "FileSystemInternals.h"

namespace platform {
namespace {

using win32::kUnixEpochTicks;
using win32::Ticks;

SYSTEMTIME SystemTimeOfUnix(int64_t unixSeconds) {
  // One second is 10^7 ticks, so 0 seconds gives kUnixEpochTicks. If the conversion fails, the
  // returned SYSTEMTIME stays all zero.
  const uint64_t ticks = uint64_t(unixSeconds * 10000000 + int64_t(kUnixEpochTicks));
  FILETIME ft = {DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME st = {};
  ::FileTimeToSystemTime(&ft, &st);
  return st;
}

int64_t UnixOfSystemTime(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft)) return 0;
  // The division truncates, dropping the milliseconds. An invalid date gives 0.
  return (int64_t(Ticks(ft)) - int64_t(kUnixEpochTicks)) / 10000000;
}

}  // namespace

int64_t NowUnixSeconds() {
  return int64_t(::time(nullptr));
}

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  const SYSTEMTIME utc = SystemTimeOfUnix(unixSeconds);
  SYSTEMTIME local;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  // The offset is the difference between the local and UTC readings of one moment. At UTC+2, 12:00
  // UTC reads 14:00 local, giving 7200. It is 0 when the conversion fails.
  return int32_t(UnixOfSystemTime(local) - UnixOfSystemTime(utc));
}

int64_t LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local = {};
  local.wYear = WORD(year);
  local.wMonth = WORD(month);
  local.wDay = WORD(day);
  local.wHour = WORD(hour);
  local.wMinute = WORD(minute);
  local.wSecond = WORD(second);
  SYSTEMTIME utc;
  // This applies the current time zone's rules for that date, with milliseconds zero. It gives -1
  // when the fields cannot be converted.
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return -1;
  return UnixOfSystemTime(utc);
}

}  // namespace platform
