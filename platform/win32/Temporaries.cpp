// The files a job makes for itself: temporaries under names where nothing may be followed, the
// leftovers of killed jobs, the temporaries a signal must remove, and private hidden copies.
#include <cerrno>
#include <cwchar>
#include <random>
#include <vector>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "Security.h"
#include "TemporaryRegistry.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::Describe;
using win32::FdOf;
using win32::HandleOf;
using win32::IsLinkReparse;
using win32::LastError;
using win32::NameIsLink;
using win32::ScopedHandle;
using win32::WidePath;

}  // namespace

namespace {

// Removes the leftover of this user's own killed job under wide: a regular file, one link, not held
// by a running job (whose writing handle does not let this open in: EBUSY). ENOENT when nothing
// stands there, EEXIST when anything else does.
int RemoveLeftover(const std::wstring& wide) {
  ScopedHandle old(::CreateFileW(wide.c_str(), GENERIC_READ | DELETE | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!old.Valid()) return LastError();
  FileStatus st;
  if (int describeErr = Describe(old.Get(), st, true)) return describeErr;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  ::GetFileInformationByHandleEx(old.Get(), FileAttributeTagInfo, &tag, sizeof tag);
  if (st.Kind != EntryKind::Regular || IsLinkReparse(st.Attributes, tag.ReparseTag) || st.Links != 1 ||
      st.Owner != win32::kOwnerIsMe || NameIsLink(wide))
    return EEXIST;
  // Removed through the handle examined: the very file checked goes, whatever its name holds now.
  FILE_DISPOSITION_INFO remove = {TRUE};
  if (!::SetFileInformationByHandle(old.Get(), FileDispositionInfo, &remove, sizeof remove))
    return LastError();
  return 0;
}

}  // namespace

int CreateTemporary(const std::u16string& path, UniqueFd& out) {
  const std::wstring wide = WidePath(path);
  for (int attempt = 0;; ++attempt) {
    // CREATE_NEW never opens what stands under the name, a link included. Exclusive, as OpenFile
    // gives it to a writer.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.Reset(FdOf(h));
      return 0;
    }
    const int err = LastError();
    if (err != EEXIST || attempt > 0) return err;
    // Something stands under the name. Only a leftover of this user's own killed job is taken
    // away. Anything else stays.
    const int removeErr = RemoveLeftover(wide);
    if (removeErr != 0 && removeErr != ENOENT) return removeErr;
  }
}

int RemoveLeftoverTemporary(const std::u16string& path) {
  return RemoveLeftover(WidePath(path));
}

int CreateUnnamedFile(const std::u16string& folder, UniqueFd& out) {
  // Windows has no unnamed files: a hidden one under a random name, removed when closed, that
  // nobody else can open (share mode 0) while this process holds it.
  std::vector<std::wstring> places;
  if (!folder.empty()) places.push_back(WidePath(folder));
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) places.push_back(WidePath(std::u16string(temp, temp + n)));
  std::random_device random;
  int err = ENOENT;
  for (const std::wstring& place : places) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      wchar_t name[40];
      std::swprintf(name, 40, L"\\~patchpacker-%08x%08x.tmp", unsigned(random()), unsigned(random()));
      std::wstring path = place;
      while (!path.empty() && path.back() == L'\\') path.pop_back();
      path += name;
      HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        out.Reset(FdOf(h));
        return 0;
      }
      err = LastError();
      if (err != EEXIST) break;
    }
  }
  return err;
}

int CreatePrivateCopy(const std::u16string& source, const std::u16string& folder, UniqueFd& copy,
                      FileStatus& sourceStatus) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  if (int err = StatHandle(in.Get(), sourceStatus)) return err;
  UniqueFd out;
  if (int err = CreateUnnamedFile(folder.empty() ? u"." : folder, out)) return err;
  std::vector<char> buffer(size_t(1) << 20);
  for (int64_t at = 0;;) {
    size_t got = 0, put = 0;
    if (int err = ReadAt(in.Get(), buffer.data(), buffer.size(), at, got)) return err;
    if (got == 0) break;
    if (int err = WriteAt(out.Get(), buffer.data(), got, at, put)) return err;
    at += int64_t(got);
  }
  copy = std::move(out);
  return 0;
}

std::u16string PrivateCopyFolder(const std::u16string& folder) {
  // The hidden copy is made in the folder itself; the temporary folder only where no file can be
  // made there at all, which is no lack of room.
  return folder.empty() ? u"." : folder;
}

namespace {

TTemporaryRegistry<wchar_t> gTemporaries;

}  // namespace

void RegisterTemporary(const std::u16string& path) {
  gTemporaries.Register(WidePath(path));
}

void UnregisterTemporary(const std::u16string& path) {
  gTemporaries.Unregister(WidePath(path));
}

void RemoveRegisteredTemporaries() noexcept {
  gTemporaries.RemoveAll([](const wchar_t* path) { ::DeleteFileW(path); });
}

int CopyFileExclusive(const std::u16string& source, const std::u16string& target) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  UniqueFd out;
  if (int err = CreateTemporary(target, out)) return err;
  std::vector<char> buffer(size_t(1) << 16);
  for (int64_t offset = 0;;) {
    size_t got = 0, written = 0;
    int err = ReadAt(in.Get(), buffer.data(), buffer.size(), offset, got);
    if (err == 0 && got > 0) err = WriteAt(out.Get(), buffer.data(), got, offset, written);
    if (err != 0) {
      // No half-copied target is left behind: removed through the handle that made it.
      FILE_DISPOSITION_INFO remove = {TRUE};
      ::SetFileInformationByHandle(HandleOf(out.Get()), FileDispositionInfo, &remove, sizeof remove);
      return err;
    }
    if (got == 0) return 0;
    offset += int64_t(got);
  }
}

}  // namespace platform
