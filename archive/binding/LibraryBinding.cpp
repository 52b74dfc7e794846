#include "LibraryBinding.h"

#include "NativeNames.h"
#include "Unicode.h"

bool TLibraryStrings::Resolve(const platform::MemoryLibrary& library) {
  FAlloc = reinterpret_cast<AllocFunc>(library.Symbol("SysAllocString"));
  FFree = reinterpret_cast<FreeFunc>(library.Symbol("SysFreeString"));
  return FAlloc != nullptr && FFree != nullptr;
}

BSTR TLibraryStrings::Alloc(const WideString& text) const {
  std::wstring wide = ToLibrary(text);
  return FAlloc ? FAlloc(wide.c_str()) : nullptr;
}

void TLibraryStrings::Free(BSTR s) const {
  if (s != nullptr && FFree != nullptr) FFree(s);
}

WideString TLibraryStrings::FromLibrary(const wchar_t* s) {
  WideString out;
  if (s == nullptr) return out;
  for (; *s != 0; ++s) {
    unicode::AppendUtf16(out, char32_t(uint32_t(*s)));
  }
  return out;
}

WideString TLibraryStrings::PathFromLibrary(const wchar_t* s) {
  WideString path = FromLibrary(s);
#ifdef _WIN32
  for (char16_t& c : path)
    if (c == u'\\')
      c = u'/';
    else if (c == u'\uF05C')
      c = u'\\';
#endif
  return path;
}

std::wstring TLibraryStrings::ToLibrary(const WideString& s) {
  // Unit by unit: the library stores each character of its strings as one UTF-16 unit of the
  // archive, so a character beyond the first plane goes as its two surrogates (whole, it would
  // be cut to its low 16 bits). A lone surrogate stays as it is, so the name stays faithful.
  std::wstring out;
  out.reserve(s.size());
  for (char16_t c : s) out += wchar_t(c);
  return out;
}

namespace {
using platform::kBackslashInName;  // how the component carries a "\\" of a name
using platform::kF05CInName;       // and U+F05C itself, when lone
}  // namespace

WideString TLibraryStrings::ItemPathToLibrary(const WideString& path) {
  // The archive keeps "/" between folders, a "\\" inside a name as the byte itself and U+F05C as
  // itself, as 7-Zip on Linux stores them; the component carries that "\\" as U+F05C, and U+F05C
  // as a lone 0xDC5C (which may also be the second half of a pair, kept as it is).
  WideString out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c == u'\\' || c == u'/') {
      if (out.empty() || out.back() == u'/') continue;  // no absolute or empty folder names
      out += u'/';
    } else {
      out += LibraryUnit(path, i);
    }
  }
  return out;
}

char16_t TLibraryStrings::LibraryUnit(std::u16string_view path, size_t i) {
  const char16_t c = path[i];
  if (c == u'\\' || c == u'/') return u'/';
  if (c == kBackslashInName) return u'\\';
  if (c == kF05CInName && !(i > 0 && path[i - 1] >= 0xD800 && path[i - 1] <= 0xDBFF)) return u'\uF05C';
  return c;
}

WideString TLibraryStrings::ItemPathFromLibrary(const WideString& path) {
  WideString out = path;
  for (char16_t& c : out)
    if (c == u'/')
      c = u'\\';
    else if (c == u'\\')
      c = kBackslashInName;
    else if (c == u'\uF05C')
      c = kF05CInName;
  return out;
}

void TPropVariant::Clear() {
  if (Value.vt == VT_BSTR) FStrings->Free(Value.bstrVal);
  Value.vt = VT_EMPTY;
  Value.uhVal = 0;
}

uint64_t TPropVariant::AsUInt64() const {
  switch (Value.vt) {
    case VT_UI8:
      return Value.uhVal;
    case VT_UI4:
      return Value.ulVal;
    default:
      return 0;
  }
}

uint32_t TPropVariant::AsUInt32() const {
  return Value.vt == VT_UI4 ? Value.ulVal : uint32_t(AsUInt64());
}

FILETIME TPropVariant::AsFileTime() const {
  return Value.vt == VT_FILETIME ? Value.filetime : FILETIME{0, 0};
}

WideString TPropVariant::AsText() const {
  return Value.vt == VT_BSTR ? TLibraryStrings::FromLibrary(Value.bstrVal) : WideString();
}
