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

std::string DateTimeText(double localDateTime, TTimeText form) {
  const TCalendarTime local = DecodeDateTime(localDateTime);
  TCalendarTime t = local;
  int64_t moment = 0;
  if (form != TTimeText::Local) {
    moment = platform::LocalCalendarToUnix(local.Year, local.Month, local.Day, local.Hour, local.Minute,
                                           local.Second);
    if (form == TTimeText::Utc) t = UtcCalendar(moment);
  }
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.Year, t.Month, t.Day,
                        form == TTimeText::Local ? ' ' : 'T', t.Hour, t.Minute, t.Second);
  if (n < 0 || size_t(n) >= sizeof text) return std::string();
  if (form == TTimeText::Utc) return std::string(text) + "Z";
  if (form == TTimeText::LocalIso) {
    const int offset = platform::LocalOffsetSeconds(moment) / 60;
    if (offset == 0) return std::string(text) + "Z";
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return std::string(text) + zone;
  }
  return text;
}
