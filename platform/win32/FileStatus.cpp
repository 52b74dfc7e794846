// The status of files and folders: what a name is, links followed or not, and its device.
#include <cerrno>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::Describe;
using win32::HandleOf;
using win32::IsLinkReparse;
using win32::kShareAll;
using win32::LastError;
using win32::NameIsLink;
using win32::ScopedHandle;
using win32::WidePath;

}  // namespace

int StatPath(const std::u16string& path, FileStatus& out) {
  const std::wstring wide = WidePath(path);
  // READ_CONTROL lets Describe read owner and DACL; backup semantics lets a folder open as well.
  ScopedHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Retried without READ_CONTROL when that right is refused, so a file whose security cannot be
  // read still gets a status.
  if (!h.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
    h.Reset(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) {
    const int err = LastError();
    // ENOENT on a name that is itself a link means its target is missing.
    if (err != ENOENT || !NameIsLink(wide)) return err;
    // A link whose target is missing: described by the link itself.
    if (int inspectErr = InspectName(path, out)) return inspectErr;
    out.Kind = EntryKind::DanglingLink;
    out.Link = true;
    return 0;
  }
  if (int err = Describe(h.Get(), out, true)) return err;
  // Kind, size and identity describe the target; Link tells whether the name itself is a link.
  out.Link = NameIsLink(wide);
  return 0;
}

int IdentifyPath(const std::u16string& path, FileStatus& out) {
  // No READ_CONTROL and no look at the name itself: the open and the file's information alone.
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  return Describe(h.Get(), out, false);
}

int InspectName(const std::u16string& path, FileStatus& out) {
  const std::wstring wide = WidePath(path);
  // Opening the reparse point itself means a link is described as a link, not as its target.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                           OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  ScopedHandle own(h);
  if (int err = Describe(h, out, true)) return err;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
  // If the tag query fails the tag stays 0, which IsLinkReparse counts as a link whenever the
  // reparse attribute is set.
  out.Link = IsLinkReparse(out.Attributes, tag.ReparseTag) || NameIsLink(wide);
  return 0;
}

int StatHandle(int fd, FileStatus& out) {
  // Owner and mode are read as well.
  return Describe(HandleOf(fd), out, true);
}

bool IsRemovableDevice(const std::u16string& path, const std::string& /*blockDevices: POSIX only*/) {
  const std::wstring wide = WidePath(path);
  // The volume root is never longer than the path plus a trailing backslash and the terminator.
  std::wstring root(wide.size() + 2, L'\0');
  // Any failure to find the volume counts as not removable.
  if (!::GetVolumePathNameW(wide.c_str(), root.data(), DWORD(root.size()))) return false;
  return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
}

}  // namespace platform
