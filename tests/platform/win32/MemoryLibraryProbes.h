// What the suites of the program's own loader share: the library it carries, the symbols it
// resolves, the memory and modules of this process, and the headers of a PE image to damage.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types of <windows.h>.
#include <tlhelp32.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MemoryLibrary.h"
#include "Resources.h"

namespace memory_library_test {

namespace fs = std::filesystem;

using GetNumberOfFormatsFunc = HRESULT(WINAPI*)(UINT32* count);
using CreateObjectFunc = HRESULT(WINAPI*)(const GUID* classId, const GUID* interfaceId, void** object);
using SysAllocStringFunc = BSTR(WINAPI*)(const OLECHAR* text);
using SysFreeStringFunc = void(WINAPI*)(BSTR text);

inline constexpr int kRcData = 10;  // the system's RT_RCDATA, which <windows.h> makes a pointer
inline const GUID kFormat7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
inline const GUID kInArchive = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x06, 0x00, 0x60, 0x00, 0x00}};

inline std::string EmbeddedLibrary() {
  const platform::ProgramResource* r = platform::FindProgramResource("7zip_library", kRcData);
  if (r == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(r->Data), size_t(r->End - r->Data));
}

template <typename F>
F SymbolOf(const platform::MemoryLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.Symbol(name));
}

// The memory region holding address, as the system describes it.
inline MEMORY_BASIC_INFORMATION RegionOf(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  ::VirtualQuery(address, &info, sizeof(info));
  return info;
}

// Bytes of private memory the process has committed: a library left mapped after a refused load
// shows here.
inline uint64_t PrivateCommit() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* p = nullptr; ::VirtualQuery(p, &info, sizeof(info)) == sizeof(info); p += info.RegionSize)
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  return total;
}

inline std::set<std::wstring> LoadedModules() {
  std::set<std::wstring> names;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Module32FirstW(snapshot, &entry); more; more = ::Module32NextW(snapshot, &entry))
    names.insert(entry.szExePath);
  ::CloseHandle(snapshot);
  return names;
}

inline std::set<fs::path> Listing(const fs::path& folder, bool recursive) {
  std::set<fs::path> entries;
  if (recursive)
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) entries.insert(e.path());
  else
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) entries.insert(e.path());
  return entries;
}

inline fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// Where the headers of a PE image lie in its file, to damage them on purpose.
struct PeFile {
  std::string Bytes;
  size_t FileHeader = 0;
  size_t Optional = 0;
  size_t Sections = 0;
  WORD SectionCount = 0;

  explicit PeFile(std::string bytes) : Bytes(std::move(bytes)) {
    LONG ntOffset;
    std::memcpy(&ntOffset, Bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof(ntOffset));
    FileHeader = size_t(ntOffset) + sizeof(DWORD);
    const IMAGE_FILE_HEADER header = Get<IMAGE_FILE_HEADER>(FileHeader);
    Optional = FileHeader + sizeof(IMAGE_FILE_HEADER);
    Sections = Optional + header.SizeOfOptionalHeader;
    SectionCount = header.NumberOfSections;
  }

  template <typename T>
  T Get(size_t offset) const {
    T value;
    std::memcpy(&value, Bytes.data() + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Set(size_t offset, const T& value) {
    std::memcpy(Bytes.data() + offset, &value, sizeof(T));
  }
  size_t SectionAt(WORD i) const { return Sections + i * sizeof(IMAGE_SECTION_HEADER); }
  IMAGE_SECTION_HEADER Section(WORD i) const { return Get<IMAGE_SECTION_HEADER>(SectionAt(i)); }
  WORD SectionNamed(const char* name) const {
    for (WORD i = 0; i < SectionCount; ++i)
      if (std::strncmp(reinterpret_cast<const char*>(Section(i).Name), name, IMAGE_SIZEOF_SHORT_NAME) == 0)
        return i;
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  IMAGE_DATA_DIRECTORY Directory(int which) const {
    return Get<IMAGE_DATA_DIRECTORY>(Optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                     which * sizeof(IMAGE_DATA_DIRECTORY));
  }
  // The file offset of an address in the image.
  size_t OffsetOf(DWORD rva) const {
    for (WORD i = 0; i < SectionCount; ++i) {
      const IMAGE_SECTION_HEADER s = Section(i);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData)
        return s.PointerToRawData + (rva - s.VirtualAddress);
    }
    ADD_FAILURE() << "address outside the sections";
    return 0;
  }
  // The file offset of the import descriptor of a library.
  size_t ImportDescriptorOf(const char* library) const {
    for (size_t at = OffsetOf(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);;
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const IMAGE_IMPORT_DESCRIPTOR d = Get<IMAGE_IMPORT_DESCRIPTOR>(at);
      if (d.Name == 0) break;
      if (_stricmp(Bytes.c_str() + OffsetOf(d.Name), library) == 0) return at;
    }
    ADD_FAILURE() << "no import of " << library;
    return 0;
  }
  // Replaces text (with its terminating zero) inside the section that holds the import table.
  void ReplaceImportString(std::string_view from, std::string_view to) {
    ASSERT_EQ(from.size(), to.size());
    const size_t start = OffsetOf(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    const size_t at = Bytes.find(std::string(from) + '\0', start);
    ASSERT_NE(at, std::string::npos) << from;
    Bytes.replace(at, to.size(), to);
  }
};

}  // namespace memory_library_test
