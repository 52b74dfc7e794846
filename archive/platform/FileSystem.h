// The few operating-system operations the archive component needs. Paths are the component's
// UTF-16 paths (see NativeNames.h). Every operation returns 0 or the OS error code (errno) and
// never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "UniqueFd.h"

namespace platform {

struct FileStatus {
  int64_t Size = 0;
  uint64_t LastWrite = 0;   // FILETIME ticks: 100 ns since 1601-01-01 UTC
  uint32_t Attributes = 0;  // Windows bits: directory 0x10, file 0x20, read-only 0x01
  uint64_t Device = 0;      // identity of the entry, to recognise a directory seen before
  uint64_t Inode = 0;
};

// Follows symbolic links; a link whose target is missing is described by the link itself.
int StatPath(const std::u16string& path, FileStatus& out);

// Calls visit for every entry of a directory except "." and "..", in the order the system
// returns them, until visit returns false.
int ListDirectory(const std::u16string& dir,
                  const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit);

// Matches one name against a pattern of "*" and "?" ("*.*" matches every name).
bool NameMatches(const std::u16string& pattern, const std::u16string& name);

enum class Access { Read, ReadWrite };
enum class Disposition { OpenExisting, CreateAlways, CreateNew };
enum class Sharing { Exclusive, ShareRead };  // an advisory lock, exclusive or shared

int OpenFile(const std::u16string& path, Access access, Disposition disposition, Sharing sharing,
             UniqueFd& out);
// Reads up to size bytes at offset; stops early only at the end of the file.
int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got);
// Writes all bytes at offset, or fails.
int WriteAt(int fd, const void* data, size_t size, int64_t offset, size_t& written);
int SeekFile(int fd, int64_t offset, int origin, int64_t& position);

// Copies a file to a target that must not exist yet.
int CopyFileExclusive(const std::u16string& source, const std::u16string& target);
// Sets only the last-write time, in seconds since 1970 UTC.
int SetLastWriteTime(int fd, int64_t unixSeconds);
int RemoveFile(const std::u16string& path);

// Whether the device that holds path is marked removable by the kernel; false when unsure.
bool IsRemovableDevice(const std::u16string& path);

// Local time: the offset from UTC, in seconds, at a moment, and the UTC moment of a local
// calendar time.
int64_t NowUnixSeconds();
int32_t LocalOffsetSeconds(int64_t unixSeconds);
int64_t LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second);

// The system's text for an OS error code.
std::string ErrorText(int code);

// Upper-cases each UTF-16 code unit that has a single-unit upper-case form.
void UpperCaseUnits(std::u16string& text);

}  // namespace platform
