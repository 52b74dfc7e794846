// Texts as the system gives them: an error's description, and upper case.
#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "FileSystem.h"

namespace platform {

std::string ErrorText(int code) {
  return std::strerror(code);
}

void UpperCaseUnits(std::u16string& text) {
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  for (char16_t& c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      continue;
    }
    if (utf8 == nullptr) continue;
    wint_t upper = ::towupper_l(wint_t(c), utf8);
    if (upper < 0x10000) c = char16_t(upper);
  }
}

}  // namespace platform
