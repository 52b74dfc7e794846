/*
 * Converts between UTF-8 and UTF-16 with the system calls, each in two passes.
 */
#include "WideText.h"

#include <windows.h>

std::wstring Widened(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The first pass only counts; passing an explicit length leaves the terminator out. Empty input
  // returns early because a zero length makes the call fail.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
  return text;
}

std::string Narrowed(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), text.data(), size, nullptr, nullptr);
  return text;
}
