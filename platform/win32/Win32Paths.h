// Helpers the Windows implementation of the platform layer shares: the component's paths as the
// wide paths the W functions take, names read from the file system as the component's, and
// descriptors as the HANDLEs they hold.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform::win32 {

inline HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(intptr_t(fd));
}
inline int FdOf(HANDLE handle) {
  return int(intptr_t(handle));
}

// A component path as a full Windows path: "/" and "\" both separate, "." and ".." are resolved
// against the current folder, and an absolute path carries the "\\?\" (or "\\?\UNC\") prefix so
// its length is not limited by MAX_PATH. An empty path is the current folder.
std::wstring WidePath(const std::u16string& path);
// A component name for a name the file system gave (length in UTF-16 units).
std::u16string ComponentFromWide(const wchar_t* name, size_t length);
// The final path of an open file or folder (links resolved), without the "\\?\" prefix: "C:\a\b"
// or "\\server\share\b". 0 or the errno value.
int FinalPath(HANDLE handle, std::wstring& out);

}  // namespace platform::win32
