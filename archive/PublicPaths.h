// Facts about paths and files that the front ends show or decide on, without reaching into the
// component's internals: the parts of a path, the archive's own file names, what stands under a
// name, and the listing's date-times as text.
#pragma once

#include <cstdint>
#include <string>

#include "ArchiveTypes.h"

// The folder part of a path (up to and with its last separator), and the name after it.
WideString FolderPartOf(const WideString& path);
WideString NamePartOfPath(const WideString& path);

// Whether entry (a name in the archive's folder) is one of the files Add writes or publishes for
// the archive archiveBase: the archive, its volumes and companions, their temporaries, previous
// files and publish records.
bool IsArchiveOwnFile(const WideString& entry, const WideString& archiveBase);

struct TPathFacts {
  bool Folder = false;
  int64_t Size = 0;
  uint64_t Device = 0, Inode = 0;
};
// What stands under a path, links followed: 0, or the OS error (ENOENT when nothing does).
[[nodiscard]] int QueryPath(const WideString& path, TPathFacts& out);

// The system's text for an OS error code.
std::string SystemErrorText(int code);

enum class TTimeText : uint8_t {
  Local,     // "2024-05-01 16:30:00", local time
  LocalIso,  // "2024-05-01T16:30:00+08:00", local time with the zone's offset at that moment
  Utc,       // "2024-05-01T08:30:00Z"
};
// A listed item's time (ListedTime: UTC, as the header holds it) as text, to the second. The
// moment itself is converted, never a local calendar time, so the hour repeated when daylight
// saving time ends comes out as what it is.
std::string DateTimeText(const FILETIME& time, TTimeText form);
