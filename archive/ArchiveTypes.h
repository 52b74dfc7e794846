// Plain types shared by the archive component: the library's binary types on x86-64
// (status codes, identifiers, property variants) and the component's own value types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HRESULT = int32_t;  // 32-bit status
using ULONG = uint32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;  // 32-bit code points on this platform, made by the library's SysAllocString

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

// 100-ns intervals since 1601-01-01 UTC, low half first.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// 1970-01-01 00:00 UTC in FILETIME ticks (100 ns since 1601-01-01).
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

inline uint64_t FileTimeToU64(FILETIME ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(uint64_t v) {
  return FILETIME{uint32_t(v), uint32_t(v >> 32)};
}

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

enum : VARTYPE { VT_EMPTY = 0, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19, VT_UI8 = 21, VT_FILETIME = 64 };

// Type at byte 0, value at byte 8: 16 bytes as the library lays it out on Linux, 24 on 64-bit
// Windows, where the system's own type (which the library uses there) also holds counted arrays.
// Arrays of values passed to the library must have its stride.
struct PROPVARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    BSTR bstrVal;
    int16_t boolVal;
    uint32_t ulVal;
    uint64_t uhVal;
    FILETIME filetime;
#ifdef _WIN32
    struct {
      uint32_t cElems;
      void* pElems;
    } countedArray;
#endif
  };
};
#ifdef _WIN32
static_assert(sizeof(PROPVARIANT) == 24, "PROPVARIANT must be 24 bytes, as Windows has it");
#else
static_assert(sizeof(PROPVARIANT) == 16, "PROPVARIANT must be 16 bytes, as the library has it on Linux");
#endif

// Item property identifiers.
enum : PROPID {
  kpidPath = 3,
  kpidIsFolder = 6,
  kpidSize = 7,
  kpidPackedSize = 8,
  kpidAttributes = 9,
  kpidCreationTime = 10,
  kpidLastAccessTime = 11,
  kpidLastWriteTime = 12,
  kpidSolid = 13,
  kpidEncrypted = 15,
  kpidCRC = 19,
  kpidIsAnti = 21,
  kpidMethod = 22,
  kpidBlock = 27,  // the item's block (folder) in a 7z archive
  kpidPhySize = 44,
  kpidHeadersSize = 45,
};

// Windows attribute bits as the component uses them.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

using WideString = std::u16string;
using TWideStringArray = std::vector<WideString>;
using TDateTime = double;  // days since 1899-12-30, fraction = time of day
