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

// What a directory entry is, as far as packing cares.
enum class EntryKind : uint8_t {
  Regular,       // a file, or a link to one
  Directory,     // a folder, or a link to one
  DanglingLink,  // a symbolic link whose target is missing
  Special,       // a FIFO, socket or device: nothing to pack, and reading it may block
  Unreadable     // the entry could not be examined (Error holds why)
};

struct FileStatus {
  EntryKind Kind = EntryKind::Regular;
  int Error = 0;  // with Unreadable: the OS error of the examination
  int64_t Size = 0;
  uint64_t LastWrite = 0;   // FILETIME ticks: 100 ns since 1601-01-01 UTC
  uint32_t Attributes = 0;  // Windows bits: directory 0x10, file 0x20, read-only 0x01
  uint64_t Device = 0;      // identity of the entry, to recognise a directory seen before
  uint64_t Inode = 0;
  int64_t ChangeNs = 0;  // status-change time, nanoseconds since 1970: any change of the file moves it
  bool Link = false;     // the entry itself is a symbolic link (the rest describes its target)
  // User, group and permission bits (on Windows a summary of the owner and DACL: win32/Security.h).
  uint32_t Owner = 0, Group = 0, Mode = 0;
  uint32_t Links = 0;  // number of names the file has
};

// The identity of a file as far as "is it still the same file" goes.
inline bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.LastWrite == b.LastWrite &&
         a.ChangeNs == b.ChangeNs;
}

// Follows symbolic links; a link whose target is missing is described by the link itself.
[[nodiscard]] int StatPath(const std::u16string& path, FileStatus& out);

// The same for an open descriptor.
[[nodiscard]] int StatHandle(int fd, FileStatus& out);

// StatPath for a check of identity: what SameFile compares (size, times, device and inode) of what
// a path names now, links followed. Owner, Mode and Link may be left unset: where the system gives
// them only at a cost of their own (Windows: a query of the security descriptor, a listing of the
// folder), a check of every packed file asks for none of it.
[[nodiscard]] int IdentifyPath(const std::u16string& path, FileStatus& out);

// Calls visit for every entry of a directory except "." and "..", in the order the system
// returns them, until visit returns false. An entry that vanished since it was listed is
// passed over; one that cannot be examined is visited as Unreadable. Fails when the directory
// cannot be opened or read to its end.
[[nodiscard]] int ListDirectory(
    const std::u16string& dir,
    const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit);

// Descriptor-relative walking, so a folder's depth is never limited by the length of its path
// and a folder swapped for a link while it is walked is not followed by name.
// Opens a folder (following links) for listing.
[[nodiscard]] int OpenDirectory(const std::u16string& path, UniqueFd& out);
[[nodiscard]] int OpenDirectoryAt(int parentFd, const std::u16string& name, UniqueFd& out);
// ListDirectory over an open folder; entries are examined relative to it.
[[nodiscard]] int ListDirectoryAt(
    int dirFd, const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit);
// The canonical absolute path (links resolved) of a folder, or of an entry within an open folder.
[[nodiscard]] int ResolvedPath(const std::u16string& path, std::string& out);
[[nodiscard]] int ResolvedPathAt(int dirFd, const std::u16string& name, std::string& out);

// Matches one name against a pattern of "*" and "?" ("*.*" matches every name).
bool NameMatches(const std::u16string& pattern, const std::u16string& name);

enum class Access { Read, ReadWrite };
enum class Disposition { OpenExisting, CreateAlways, CreateNew };
enum class Sharing { Exclusive, ShareRead };  // an advisory lock, exclusive or shared

// Opening never blocks: a FIFO or device opened for reading fails with EINVAL, a folder
// with EISDIR. opened, when given, receives the file's status as it was opened, so a caller needs
// no call of its own for it: what IdentifyPath gives (Owner, Mode and Link may be left unset).
[[nodiscard]] int OpenFile(const std::u16string& path, Access access, Disposition disposition,
                           Sharing sharing, UniqueFd& out, FileStatus* opened = nullptr);
// Reads up to size bytes at offset; stops early only at the end of the file.
[[nodiscard]] int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got);
// Writes all bytes at offset, or fails.
[[nodiscard]] int WriteAt(int fd, const void* data, size_t size, int64_t offset, size_t& written);
[[nodiscard]] int SeekFile(int fd, int64_t offset, int origin, int64_t& position);

// Creates a new file for writing under a name where nothing may be followed or written through.
// A leftover of a killed job (a regular file of this user with one link, not locked by a running
// job) is removed and the file created anew; a link or anything else under the name is left as it
// is and fails the creation with EEXIST. The new file is locked exclusively.
[[nodiscard]] int CreateTemporary(const std::u16string& path, UniqueFd& out);
// What stands under a name, links not followed: ENOENT when nothing does.
[[nodiscard]] int InspectName(const std::u16string& path, FileStatus& out);
// Removes what stands under path when it is a leftover of this user's own killed job, as
// CreateTemporary takes one away (a regular file of this user with one link, not locked by a
// running job). 0 when it was removed, ENOENT when nothing stands there, EEXIST when something else
// does (left as it is), EBUSY or another OS error.
[[nodiscard]] int RemoveLeftoverTemporary(const std::u16string& path);
// Whether the file under path, described by status (InspectName's), belongs to its name's rightful
// owner: this user, the owner of its folder, or anyone when only the folder's owner can make names
// in it. A file of anybody else in a shared folder (world-writable with the sticky bit, or a
// group's) may have been put there to be taken for the packer's own: a publish never renames,
// removes or writes it.
bool BelongsToRightfulOwner(const std::u16string& path, const FileStatus& status);
// Gives a new file the mode, and where this process may, the owner and group of the file it is
// about to replace at path, when that file belongs to its name's rightful owner
// (BelongsToRightfulOwner). A file that somebody else may have put under the name in a shared
// folder gives nothing: the new file keeps this process's owner and default mode.
void TakeOverOwnership(int fd, const std::u16string& path, const FileStatus& replaced);
// The user this process acts as (its effective user).
uint32_t EffectiveUser();
// Whether a file can have been written by nobody but this user: its owner, one name, and no
// write permission for group or others.
bool WritableOnlyByMe(const FileStatus& status);
// Takes group's and others' permissions away from a file this process made.
[[nodiscard]] int RestrictToOwner(int fd);
// An unnamed file (no other process can open it by a name), readable and writable by this user
// only: in folder where its file system has them (empty: none asked for), else in $TMPDIR (/tmp by
// default), else a named one there, removed at once.
[[nodiscard]] int CreateUnnamedFile(const std::u16string& folder, UniqueFd& out);
// A private copy of a file: an unnamed file (no other process can open or change it) near
// folder, or in $TMPDIR where that folder's file system has no unnamed files, holding the bytes
// of source as read once. sourceStatus describes source as it was opened (links followed); a
// FIFO or device fails with EINVAL before anything is read.
[[nodiscard]] int CreatePrivateCopy(const std::u16string& source, const std::u16string& folder,
                                    UniqueFd& copy, FileStatus& sourceStatus);
// The folder where CreatePrivateCopy near folder makes its copy: folder, or $TMPDIR (/tmp when
// unset) where folder's file system has no unnamed files. What a failure for lack of room names.
std::u16string PrivateCopyFolder(const std::u16string& folder);
// Whether a name (one part of a path) is short enough for the file system to hold.
bool NameFits(const std::u16string& name);
// Whether names follow Windows' rules (no device's name, no final dot or space, no ":"): true on
// Windows; a Linux name is bytes, which no rule of another system applies to.
bool NamesFollowWindowsRules();
// A second descriptor of the same open file.
[[nodiscard]] int DuplicateHandle(int fd, UniqueFd& out);
// A second name for a file (a hard link); the new name must not exist.
[[nodiscard]] int LinkFile(const std::u16string& existing, const std::u16string& newName);
// Temporaries that a signal ending the process must remove: at most a few dozen at a time.
// Removal is async-signal-safe.
void RegisterTemporary(const std::u16string& path);
void UnregisterTemporary(const std::u16string& path);
void RemoveRegisteredTemporaries() noexcept;

// Copies a file to a new target, created as CreateTemporary creates it.
[[nodiscard]] int CopyFileExclusive(const std::u16string& source, const std::u16string& target);
// Sets only the last-write time, in seconds since 1970 UTC.
[[nodiscard]] int SetLastWriteTime(int fd, int64_t unixSeconds);
[[nodiscard]] int RemoveFile(const std::u16string& path);
// Moves a file to a new name. With replace, an existing target is replaced in one step;
// without, an existing target fails the move with EEXIST and stays as it is.
[[nodiscard]] int RenameFile(const std::u16string& from, const std::u16string& to, bool replace);
// Turns an exclusive lock into a shared one, so readers may open the file while no other
// writer can. Where a lock is a property of how the file was opened (Windows' share modes), the
// file is opened anew for reading and fd then holds that new descriptor (none when that failed).
[[nodiscard]] int ShareLock(UniqueFd& fd);
// Flushes a file's data and size to the device.
[[nodiscard]] int SyncFile(int fd);
// Flushes a folder's entries (names created, renamed or removed in it) to the device.
[[nodiscard]] int SyncFolder(const std::u16string& path);

// Whether the device that holds path is marked removable by the kernel; false when unsure. The
// kernel's table of block devices is blockDevices (its folders named "<major>:<minor>").
bool IsRemovableDevice(const std::u16string& path, const std::string& blockDevices = "/sys/dev/block");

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
