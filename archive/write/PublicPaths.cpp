/*
 * Gives path, file-status and error-text helpers built on the platform and path modules, and
 * formats a FILETIME as date text. DateTimeText floors the time to whole seconds, adds the local
 * offset unless UTC is asked for, and then appends a zone suffix for the UTC and LocalIso forms.
 */
#include "PublicPaths.h"

#include <cstdio>
#include <cstdlib>

#include "DateTime.h"
#include "FileSystem.h"
#include "StreamWriter.h"
#include "WidePath.h"

WideString FolderPartOf(const WideString& path) {
  return PathPartOf(path);
}

WideString NamePartOfPath(const WideString& path) {
  return NamePartOf(path);
}

bool IsArchiveOwnFile(const WideString& entry, const WideString& archiveBase) {
  return IsOutputFileName(entry, archiveBase);
}

// On a failed stat the OS error is returned and out is left untouched; 0 means out was filled.
int QueryPath(const WideString& path, TPathFacts& out) {
  platform::FileStatus status;
  if (int err = platform::StatPath(path, status)) return err;
  out.Folder = status.Kind == platform::EntryKind::Directory;
  out.Size = status.Size;
  out.Device = status.Device;
  out.Inode = status.Inode;
  return 0;
}

std::string SystemErrorText(int code) {
  return platform::ErrorText(code);
}

std::string DateTimeText(const FILETIME& time, TTimeText form) {
  // Whole seconds since 1970, rounded down (as 7-Zip shows them), also before 1970.
  const int64_t ticks = int64_t(FileTimeToU64(time)) - int64_t(kUnixEpochFileTime);
  // This floors rather than truncates: ticks of -15000000 give -1, minus 1 for the negative
  // remainder, so -2.
  const int64_t moment = ticks / 10000000 - (ticks % 10000000 < 0 ? 1 : 0);
  const TCalendarTime t =
      UtcCalendar(form == TTimeText::Utc ? moment : moment + platform::LocalOffsetSeconds(moment));
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.Year, t.Month, t.Day,
                        form == TTimeText::Local ? ' ' : 'T', t.Hour, t.Minute, t.Second);
  // An encoding error or a truncated text gives an empty string.
  if (n < 0 || size_t(n) >= sizeof text) return std::string();
  if (form == TTimeText::Utc) return std::string(text) + "Z";
  if (form == TTimeText::LocalIso) {
    // The offset is in minutes: -330 gives "-05:30".
    const int offset = platform::LocalOffsetSeconds(moment) / 60;
    if (offset == 0) return std::string(text) + "Z";
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return std::string(text) + zone;
  }
  return text;
}
