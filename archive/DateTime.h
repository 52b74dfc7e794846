// TDateTime (days since 1899-12-30, local time) to and from calendar fields.
#pragma once

#include "ArchiveTypes.h"

struct TCalendarTime {
  int Year, Month, Day, Hour, Minute, Second;
};

TDateTime NowLocal();
TCalendarTime DecodeDateTime(TDateTime value);
// Seconds since 1970 UTC of a local date-time, truncated to an even second as an MS-DOS
// date-time stores it.
int64_t DosTimeToUnix(TDateTime local);
// The UTC calendar fields of a moment, in seconds since 1970 (proleptic Gregorian, any year).
TCalendarTime UtcCalendar(int64_t unixSeconds);
