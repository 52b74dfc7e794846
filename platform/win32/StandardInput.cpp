#include "StandardInput.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <random>
#include <string>

#include "FileSystem.h"
#include "FreeSpaceBound.h"
#include "Security.h"
#include "Unicode.h"
#include "Win32Errors.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int FdOf(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// The path of an open file as the system names it, "\\?\" form; empty when it cannot tell.
std::wstring FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (size == 0) return std::wstring();
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size);
  }
}

}  // namespace

int SpoolStandardInput(UniqueFd& out) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return EBADF;
  // The copy is opened again by its path (DescriptorPath) for reading, which Windows refuses while
  // a handle that writes it is open without sharing writes. So it is written through a handle of
  // its own, in this user's temporary folder, under a random hidden name that only this user may
  // open (the access list is set while nobody else can open it: share mode 0), and handed out as
  // a read-only handle that removes it when closed and lets no one else write it meanwhile.
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return ErrnoFromWin32(::GetLastError());
  std::random_device random;
  std::wstring path;
  HANDLE writer = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && writer == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t name[48];
    std::swprintf(name, 48, L"~patchpacker-input-%08x%08x.tmp", unsigned(random()), unsigned(random()));
    path.assign(temp, n);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += name;
    writer = ::CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (writer == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (writer == INVALID_HANDLE_VALUE) return ErrnoFromWin32(::GetLastError());
  UniqueFd file(FdOf(writer));
  const auto fail = [&](int err) {
    file.Reset();
    ::DeleteFileW(path.c_str());
    return err;
  };
  if (int err = win32::RestrictToCurrentUser(writer)) return fail(err);
  // GetDiskFreeSpaceExW takes a folder: the one holding the copy.
  const std::wstring folder = path.substr(0, path.rfind(L'\\') + 1);
  TFreeSpaceBound bound([&folder](uint64_t& available, uint64_t& total) {
    ULARGE_INTEGER free{}, size{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &free, &size, nullptr))
      return ErrnoFromWin32(::GetLastError());
    available = free.QuadPart;
    total = size.QuadPart;
    return 0;
  });
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
      // The writer of a pipe closing its end is the end of the input.
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return fail(ErrnoFromWin32(error));
    }
    if (got == 0) break;
    if (int err = bound.Allow(got)) return fail(err);
    for (DWORD put = 0; put < got;) {
      DWORD written = 0;
      if (!::WriteFile(writer, buffer + put, got - put, &written, nullptr))
        return fail(ErrnoFromWin32(::GetLastError()));
      put += written;
    }
  }
  file.Reset();
  const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (reader == INVALID_HANDLE_VALUE) return fail(ErrnoFromWin32(::GetLastError()));
  out.Reset(FdOf(reader));
  return 0;
}

std::string DescriptorPath(int fd) {
  std::wstring path = FinalPath(HandleOf(fd));
  // The platform layer puts the "\\?\" prefix back on paths it opens; the plain form is what a
  // message shows.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path.replace(0, 8, L"\\\\");
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path.erase(0, 4);
  const std::u16string wide(path.begin(), path.end());
  std::string utf8;
  for (size_t i = 0; i < wide.size(); ++i) unicode::AppendUtf8(utf8, unicode::CodePointAt(wide, i));
  return utf8;
}

}  // namespace platform
