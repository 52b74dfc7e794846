#include "TemporaryFolder.h"

#include <windows.h>

#include <cwchar>
#include <random>
#include <string>

#include "Security.h"
#include "Win32Errors.h"
#include "Win32Paths.h"

namespace platform {
namespace {

// Removes everything in a folder, its folders with their content. A link or junction is removed
// as itself: what it leads to is never entered.
void EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::DeleteFileW(path.c_str());
      continue;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) EmptyFolder(path);
    ::RemoveDirectoryW(path.c_str());
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) {
    FError = ErrnoFromWin32(::GetLastError());
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    wchar_t name[40];
    std::swprintf(name, 40, L"patchpacker-%08x%08x", unsigned(random()), unsigned(random()));
    std::wstring path(temp, n);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    path += L"\\";
    path += name;
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      FError = ErrnoFromWin32(::GetLastError());
      return;
    }
    // This user's only, as mkdtemp's mode 0700: the folder's access list is set before anything is
    // put in it, and what is made in it inherits nothing broader.
    HANDLE folder = ::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FError = folder == INVALID_HANDLE_VALUE ? ErrnoFromWin32(::GetLastError())
                                            : win32::RestrictToCurrentUser(folder);
    if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
    if (FError != 0) {
      ::RemoveDirectoryW(path.c_str());
      return;
    }
    FPath = win32::ComponentFromWide(path.c_str(), path.size());
    return;
  }
  FError = EEXIST;
}

TemporaryFolder::~TemporaryFolder() {
  if (FPath.empty()) return;
  const std::wstring path = win32::WidePath(FPath);
  EmptyFolder(path);
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace platform
