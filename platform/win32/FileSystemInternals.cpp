/*
 * Fills a FileStatus from an open handle and tells whether a name is itself a link. Describe
 * queries disk files only, combining the handle's file information with its basic information. It
 * reads Owner and Mode only when security is asked for.
 */
#include "FileSystemInternals.h"

#include "Security.h"

namespace platform::win32 {

int Describe(HANDLE h, FileStatus& out, bool security) {
  out = FileStatus();
  // A pipe or console handle has no file information to query, so it is left as Special with every
  // other field at its default.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    out.Kind = EntryKind::Special;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  const bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.Kind = dir ? EntryKind::Directory : EntryKind::Regular;
  // The size is joined from two 32-bit halves, so high 1 and low 5 give 4294967301. A folder
  // reports 0.
  out.Size = dir ? 0 : int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  out.LastWrite = Ticks(info.ftLastWriteTime);
  out.Attributes = info.dwFileAttributes;
  out.Device = info.dwVolumeSerialNumber;
  out.Inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.ChangeNs = NsSince1970(basic.ChangeTime.QuadPart);
  out.Links = info.nNumberOfLinks;
  if (security) win32::DescribeSecurity(h, out.Owner, out.Mode);
  return 0;
}

bool NameIsLink(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  // This reads the listing entry rather than opening the name. The attributes, and the reparse tag
  // in dwReserved0, are therefore the link's own. A name that is not found counts as no link.
  HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return IsLinkReparse(data.dwFileAttributes, data.dwReserved0);
}

}  // namespace platform::win32
