// Texts as the system gives them: an error's description, and upper case.
#include <windows.h>

#include <cstring>

#include "FileSystem.h"

namespace platform {
namespace {

// ESTALE as the layers above compare it (mingw's errno.h has none).
constexpr int kStale = 116;

}  // namespace

std::string ErrorText(int code) {
  if (code == kStale) return "Stale file handle";
  return std::strerror(code);
}

void UpperCaseUnits(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      continue;
    }
    wchar_t w = wchar_t(c);
    ::CharUpperBuffW(&w, 1);
    c = char16_t(w);
  }
}

}  // namespace platform
