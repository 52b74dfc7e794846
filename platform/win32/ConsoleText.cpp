#include "ConsoleText.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "Win32Errors.h"

namespace platform {

size_t CompleteUtf8Length(std::string_view utf8) {
  // A sequence is at most 4 bytes: only its lead byte among the last 3 can start a cut one.
  const size_t size = utf8.size();
  for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
    const unsigned char c = static_cast<unsigned char>(utf8[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back for its lead
    const size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xC2 && c <= 0xDF ? 2
                                                   : 1;
    return length > back ? size - back : size;
  }
  return size;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) return wide;
  const int size = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  wide.resize(static_cast<size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

int WriteConsoleAll(void* console, std::wstring_view text) {
  // Older consoles refuse a single write above 64 KiB; smaller pieces also keep output flowing.
  constexpr size_t kPiece = 8192;
  while (!text.empty()) {
    size_t piece = std::min(text.size(), kPiece);
    if (piece < text.size() && text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(piece), &written, nullptr))
      return ErrnoFromWin32(::GetLastError());
    if (written == 0) return EIO;
    text.remove_prefix(std::min<size_t>(written, piece));
  }
  return 0;
}

bool IsConsole(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace platform
