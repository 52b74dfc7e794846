// What the component knows of the library's conventions: its exports, its strings (wchar_t,
// 32-bit, allocated by the library's own SysAllocString) and its item paths ("/"-separated).
// No other code converts strings or paths for the library.
#pragma once

#include <string_view>
#include <utility>

#include "ArchiveTypes.h"
#include "MemoryLibrary.h"

using CreateObjectFunc = HRESULT (*)(const GUID* classId, const GUID* interfaceId, void** outObject);

class TLibraryStrings {
 public:
  // Resolves the library's string functions; false when the library lacks them.
  bool Resolve(const platform::MemoryLibrary& library);

  // A new library string holding text; the receiver frees it with Free.
  BSTR Alloc(const WideString& text) const;
  void Free(BSTR s) const;

  static WideString FromLibrary(const wchar_t* s);
  // An item's path as the handler gives it (kpidPath), in the archive's own form: "/" between
  // folders, a "\" of a name as itself. The library built for Windows gives "\" between folders
  // and U+F05C for a "\" of a name; built for Linux, it gives the archive's form.
  static WideString PathFromLibrary(const wchar_t* s);
  static std::wstring ToLibrary(const WideString& s);
  // An item path as the archive stores it: "/" between folders, no leading or doubled "/".
  static WideString ItemPathToLibrary(const WideString& path);
  // The library's unit for unit i of a path in the component's form, a separator made "/" (which
  // ItemPathToLibrary also drops when it leads or repeats).
  static char16_t LibraryUnit(std::u16string_view path, size_t i);
  // An item path as the component sees it: "\" between folders.
  static WideString ItemPathFromLibrary(const WideString& path);

 private:
  using AllocFunc = BSTR (*)(const wchar_t*);
  using FreeFunc = void (*)(BSTR);
  AllocFunc FAlloc = nullptr;
  FreeFunc FFree = nullptr;
};

// Owner of one library string.
class TLibraryString {
 public:
  TLibraryString(const TLibraryStrings& strings, BSTR s = nullptr) : FStrings(&strings), FValue(s) {}
  TLibraryString(const TLibraryString&) = delete;
  TLibraryString& operator=(const TLibraryString&) = delete;
  TLibraryString(TLibraryString&& other) noexcept
      : FStrings(other.FStrings), FValue(std::exchange(other.FValue, nullptr)) {}
  ~TLibraryString() { FStrings->Free(FValue); }
  BSTR Get() const { return FValue; }
  BSTR* Receive() {
    FStrings->Free(std::exchange(FValue, nullptr));
    return &FValue;
  }

 private:
  const TLibraryStrings* FStrings;
  BSTR FValue;
};

// A property variant that frees its string when it goes out of scope.
class TPropVariant {
 public:
  explicit TPropVariant(const TLibraryStrings& strings) : FStrings(&strings) {
    Value.vt = VT_EMPTY, Value.uhVal = 0;
  }
  TPropVariant(const TPropVariant&) = delete;
  TPropVariant& operator=(const TPropVariant&) = delete;
  ~TPropVariant() { Clear(); }
  void Clear();

  // Readers by variant type: a missing or differently typed value counts as 0 or empty.
  uint64_t AsUInt64() const;
  uint32_t AsUInt32() const;
  FILETIME AsFileTime() const;
  WideString AsText() const;

  PROPVARIANT Value;

 private:
  const TLibraryStrings* FStrings;
};
