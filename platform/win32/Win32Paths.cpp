#include "Win32Paths.h"

#include "NativeNames.h"
#include "Win32Errors.h"

namespace platform::win32 {

std::wstring WidePath(const std::u16string& path) {
  std::wstring given;
  given.reserve(path.size());
  for (char16_t c : path)
    given += c == u'/' ? L'\\' : c == kF05CInName || c == kBackslashInName ? L'\uF05C' : wchar_t(c);
  if (given.empty()) given = L".";
  // Already a literal path or a device path: the system takes it as it is.
  if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return given;
  // GetFullPathNameW resolves "." and ".." (which a "\\?\" path would take literally) and works
  // past MAX_PATH; it reports the size it needs when the buffer is short.
  std::wstring full(given.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0) return given;  // left to the call that uses it to fail
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  // A device ("NUL" becomes "\\.\NUL") stays as it is.
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
  return full;
}

std::u16string ComponentFromWide(const wchar_t* name, size_t length) {
  std::u16string out(reinterpret_cast<const char16_t*>(name), length);
  for (char16_t& c : out)
    if (c == u'\uF05C') c = kF05CInName;
  return out;
}

int FinalPath(HANDLE handle, std::wstring& out) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return ErrnoFromWin32(::GetLastError());
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
    out = L"\\\\" + buffer.substr(8);
  else if (buffer.rfind(L"\\\\?\\", 0) == 0)
    out = buffer.substr(4);
  else
    out = buffer;
  return 0;
}

}  // namespace platform::win32
