// The program's own loader with the real 7-Zip library it carries as its resource "7zip_library":
// what it makes callable, what it refuses, and what it leaves behind (nothing).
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

namespace {

namespace fs = std::filesystem;

using GetNumberOfFormatsFunc = HRESULT(WINAPI*)(UINT32* count);
using CreateObjectFunc = HRESULT(WINAPI*)(const GUID* classId, const GUID* interfaceId, void** object);
using SysAllocStringFunc = BSTR(WINAPI*)(const OLECHAR* text);
using SysFreeStringFunc = void(WINAPI*)(BSTR text);

constexpr int kRcData = 10;  // the system's RT_RCDATA, which <windows.h> makes a pointer
const GUID kFormat7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
const GUID kInArchive = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x06, 0x00, 0x60, 0x00, 0x00}};

std::string EmbeddedLibrary() {
  const platform::ProgramResource* r = platform::FindProgramResource("7zip_library", kRcData);
  if (r == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(r->Data), size_t(r->End - r->Data));
}

template <typename F>
F SymbolOf(const platform::MemoryLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.Symbol(name));
}

// The memory region holding address, as the system describes it.
MEMORY_BASIC_INFORMATION RegionOf(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  ::VirtualQuery(address, &info, sizeof(info));
  return info;
}

// Bytes of private memory the process has committed: a library left mapped after a refused load
// shows here.
uint64_t PrivateCommit() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* p = nullptr; ::VirtualQuery(p, &info, sizeof(info)) == sizeof(info); p += info.RegionSize)
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  return total;
}

std::set<std::wstring> LoadedModules() {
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

std::set<fs::path> Listing(const fs::path& folder, bool recursive) {
  std::set<fs::path> entries;
  if (recursive)
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) entries.insert(e.path());
  else
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) entries.insert(e.path());
  return entries;
}

fs::path ProgramFolder() {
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

struct DamageCase {
  const char* What;
  std::function<void(PeFile&)> Damage;
};

void Truncate(PeFile& f, size_t size) {
  f.Bytes.resize(std::min(size, f.Bytes.size()));
}

const DamageCase kDamage[] = {
    {"no bytes", [](PeFile& f) { f.Bytes.clear(); }},
    {"bytes that are no PE image", [](PeFile& f) { f.Bytes = "this is not a library, only some text"; }},
    {"no DOS signature", [](PeFile& f) { f.Bytes[0] = 'X'; }},
    {"no NT signature", [](PeFile& f) { f.Bytes[f.FileHeader - 4] = 'X'; }},
    {"NT headers past the end",
     [](PeFile& f) { f.Set<LONG>(offsetof(IMAGE_DOS_HEADER, e_lfanew), LONG(f.Bytes.size() - 8)); }},
    {"cut inside the DOS header", [](PeFile& f) { Truncate(f, 2); }},
    {"cut inside the file header", [](PeFile& f) { Truncate(f, f.FileHeader + 6); }},
    {"cut inside the optional header", [](PeFile& f) { Truncate(f, f.Optional + 100); }},
    {"cut inside the section table",
     [](PeFile& f) { Truncate(f, f.SectionAt(f.SectionCount - 1) + sizeof(IMAGE_SECTION_HEADER) - 1); }},
    {"cut inside the code",
     [](PeFile& f) {
       const IMAGE_SECTION_HEADER text = f.Section(f.SectionNamed(".text"));
       Truncate(f, text.PointerToRawData + text.SizeOfRawData / 2);
     }},
    {"cut before the last byte of the relocations",
     [](PeFile& f) {
       const IMAGE_SECTION_HEADER reloc = f.Section(f.SectionNamed(".reloc"));
       Truncate(f, reloc.PointerToRawData + std::min(reloc.SizeOfRawData, reloc.Misc.VirtualSize) - 1);
     }},
    {"a 32-bit machine",
     [](PeFile& f) {
       f.Set<WORD>(f.FileHeader + offsetof(IMAGE_FILE_HEADER, Machine), IMAGE_FILE_MACHINE_I386);
     }},
    {"a 32-bit optional header",
     [](PeFile& f) {
       f.Set<WORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, Magic), IMAGE_NT_OPTIONAL_HDR32_MAGIC);
     }},
    {"a program, not a library",
     [](PeFile& f) {
       const size_t at = f.FileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics);
       f.Set<WORD>(at, WORD(f.Get<WORD>(at) & ~IMAGE_FILE_DLL));
     }},
    {"a section's data past the end of the file",
     [](PeFile& f) {
       f.Set<DWORD>(f.SectionAt(f.SectionNamed(".rdata")) + offsetof(IMAGE_SECTION_HEADER, PointerToRawData),
                    DWORD(f.Bytes.size()));
     }},
    {"a section past the end of the image",
     [](PeFile& f) {
       const IMAGE_SECTION_HEADER last = f.Section(WORD(f.SectionCount - 1));
       f.Set<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), last.VirtualAddress);
     }},
    {"sections that overlap",
     [](PeFile& f) {
       f.Set<DWORD>(f.SectionAt(1) + offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                    f.Section(0).VirtualAddress);
     }},
    {"headers that end before the section table",
     [](PeFile& f) {
       f.Set<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), DWORD(f.Sections));
     }},
    {"writable code",
     [](PeFile& f) {
       const size_t at =
           f.SectionAt(f.SectionNamed(".text")) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
       f.Set<DWORD>(at, f.Get<DWORD>(at) | IMAGE_SCN_MEM_WRITE);
     }},
    {"the import table past the end of the image",
     [](PeFile& f) {
       f.Set<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                        IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY),
                    f.Get<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage)));
     }},
    {"a relocation of a 32-bit address",
     [](PeFile& f) {
       const size_t block = f.OffsetOf(f.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).VirtualAddress);
       const size_t entry = block + sizeof(IMAGE_BASE_RELOCATION);
       f.Set<WORD>(entry, WORD((IMAGE_REL_BASED_HIGHLOW << 12) | (f.Get<WORD>(entry) & 0xFFF)));
     }},
    {"an import of a library that does not exist",
     [](PeFile& f) { f.ReplaceImportString("OLEAUT32.dll", "NOSUCH32.dll"); }},
    {"an import of a library named by a path",
     [](PeFile& f) {
       // The path of the very system library, written into the padding after the section table.
       const char path[] = "C:\\windows\\system32\\oleaut32.dll";
       const size_t at = f.SectionAt(f.SectionCount) + 16;
       f.Bytes.replace(at, sizeof(path), path, sizeof(path));
       f.Set<DWORD>(f.ImportDescriptorOf("OLEAUT32.dll") + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name),
                    DWORD(at));
     }},
    {"an import of a function that does not exist",
     [](PeFile& f) { f.ReplaceImportString("SysAllocString", "SysAllocStrinQ"); }},
};

TEST(MemoryLibraryTest, LoadsTheEmbeddedLibraryAndCallsIt) {
  const std::string bytes = EmbeddedLibrary();
  ASSERT_FALSE(bytes.empty()) << "the program carries no 7zip_library resource";
  platform::MemoryLibrary library;
  ASSERT_TRUE(library.Load(bytes.data(), bytes.size()));
  ASSERT_TRUE(library.Loaded());

  auto formats = SymbolOf<GetNumberOfFormatsFunc>(library, "GetNumberOfFormats");
  auto create = SymbolOf<CreateObjectFunc>(library, "CreateObject");
  ASSERT_NE(formats, nullptr);
  ASSERT_NE(create, nullptr);
  UINT32 count = 0;
  EXPECT_EQ(formats(&count), S_OK);
  EXPECT_GT(count, 0u);
  IUnknown* archive = nullptr;
  ASSERT_EQ(create(&kFormat7z, &kInArchive, reinterpret_cast<void**>(&archive)), S_OK);
  ASSERT_NE(archive, nullptr);
  archive->Release();

  // The code runs from the program's own memory, not from a library file mapped by the system,
  // and its unwind data is registered, so exceptions thrown inside it unwind.
  const MEMORY_BASIC_INFORMATION code = RegionOf(reinterpret_cast<void*>(create));
  EXPECT_EQ(code.Type, DWORD(MEM_PRIVATE));
  EXPECT_EQ(code.Protect, DWORD(PAGE_EXECUTE_READ));
  DWORD64 imageBase = 0;
  EXPECT_NE(::RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(create), &imageBase, nullptr), nullptr);
  EXPECT_EQ(imageBase, reinterpret_cast<DWORD64>(code.AllocationBase));
  // No page of it is both writable and executable.
  MEMORY_BASIC_INFORMATION region;
  for (const char* p = static_cast<const char*>(code.AllocationBase);
       ::VirtualQuery(p, &region, sizeof(region)) == sizeof(region) &&
       region.AllocationBase == code.AllocationBase;
       p += region.RegionSize)
    EXPECT_TRUE(region.Protect != PAGE_EXECUTE_READWRITE && region.Protect != PAGE_EXECUTE_WRITECOPY)
        << "at " << static_cast<const void*>(p);
}

TEST(MemoryLibraryTest, StringFunctionsAreTheOnesTheLibraryImports) {
  const std::string bytes = EmbeddedLibrary();
  platform::MemoryLibrary library;
  EXPECT_EQ(library.Symbol("SysAllocString"), nullptr);
  ASSERT_TRUE(library.Load(bytes.data(), bytes.size()));
  auto alloc = SymbolOf<SysAllocStringFunc>(library, "SysAllocString");
  auto free = SymbolOf<SysFreeStringFunc>(library, "SysFreeString");
  ASSERT_NE(alloc, nullptr);
  ASSERT_NE(free, nullptr);
  HMODULE system = ::GetModuleHandleW(L"oleaut32.dll");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(alloc),
            reinterpret_cast<void*>(::GetProcAddress(system, "SysAllocString")));
  BSTR text = alloc(L"abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring_view(text), L"abc");
  free(text);
  EXPECT_EQ(library.Symbol("NoSuchFunction"), nullptr);
}

TEST(MemoryLibraryTest, LoadsIndependentCopiesAndReloadsAfterUnload) {
  const std::string bytes = EmbeddedLibrary();
  platform::MemoryLibrary first, second;
  ASSERT_TRUE(first.Load(bytes.data(), bytes.size()));
  // The second copy cannot take the preferred address: its absolute addresses are relocated.
  ASSERT_TRUE(second.Load(bytes.data(), bytes.size()));
  EXPECT_NE(first.Symbol("CreateObject"), second.Symbol("CreateObject"));
  first.Unload();
  EXPECT_FALSE(first.Loaded());
  EXPECT_EQ(first.Symbol("CreateObject"), nullptr);

  UINT32 count = 0;
  auto formats = SymbolOf<GetNumberOfFormatsFunc>(second, "GetNumberOfFormats");
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats(&count), S_OK);
  EXPECT_GT(count, 0u);
  IUnknown* archive = nullptr;
  ASSERT_EQ(SymbolOf<CreateObjectFunc>(second, "CreateObject")(&kFormat7z, &kInArchive,
                                                               reinterpret_cast<void**>(&archive)),
            S_OK);
  archive->Release();

  ASSERT_TRUE(first.Load(bytes.data(), bytes.size()));
  count = 0;
  EXPECT_EQ(SymbolOf<GetNumberOfFormatsFunc>(first, "GetNumberOfFormats")(&count), S_OK);
  EXPECT_GT(count, 0u);
}

// An export that names another library's function instead of code ("LIB.Function", a string in the
// export table) is no function of this library: Symbol refuses it, and the other exports still resolve.
TEST(MemoryLibraryTest, RefusesAForwardedExport) {
  PeFile f(EmbeddedLibrary());
  const IMAGE_DATA_DIRECTORY exports = f.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  const auto table = f.Get<IMAGE_EXPORT_DIRECTORY>(f.OffsetOf(exports.VirtualAddress));
  bool forwarded = false;
  for (DWORD i = 0; i < table.NumberOfNames; ++i) {
    const DWORD name = f.Get<DWORD>(f.OffsetOf(table.AddressOfNames) + i * sizeof(DWORD));
    if (std::strcmp(f.Bytes.c_str() + f.OffsetOf(name), "GetNumberOfFormats") != 0) continue;
    const WORD index = f.Get<WORD>(f.OffsetOf(table.AddressOfNameOrdinals) + i * sizeof(WORD));
    // The library's own name lies inside the export table, where forwarding strings lie.
    f.Set<DWORD>(f.OffsetOf(table.AddressOfFunctions) + index * sizeof(DWORD), table.Name);
    forwarded = true;
  }
  ASSERT_TRUE(forwarded);
  ASSERT_GE(table.Name, exports.VirtualAddress);
  ASSERT_LT(table.Name, exports.VirtualAddress + exports.Size);

  platform::MemoryLibrary library;
  ASSERT_TRUE(library.Load(f.Bytes.data(), f.Bytes.size()));
  EXPECT_EQ(library.Symbol("GetNumberOfFormats"), nullptr);
  EXPECT_NE(library.Symbol("CreateObject"), nullptr);
}

// Files planted where a library could be looked up by name, removed again even when a test stops.
struct Plants {
  fs::path Folder;  // this process's own folder, put on its library search path by Search
  std::vector<fs::path> Files;
  std::wstring SavedPath;
  bool Searching = false;

  explicit Plants(fs::path folder) : Folder(std::move(folder)) { fs::create_directories(Folder); }
  ~Plants() { Remove(); }
  // Writes bytes, a real and loadable library: whatever loaded it by name would map it as a module.
  bool Plant(const fs::path& path, const std::string& bytes) {
    if (fs::exists(path)) return false;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr) return false;
    Files.push_back(path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
  }
  // Puts Folder first on the search path: the library folder of SetDllDirectory and PATH.
  bool Search() {
    const wchar_t* path = _wgetenv(L"PATH");
    SavedPath = path != nullptr ? path : L"";
    Searching = true;
    return ::SetDllDirectoryW(Folder.c_str()) &&
           ::SetEnvironmentVariableW(L"PATH", (Folder.wstring() + L";" + SavedPath).c_str());
  }
  void Remove() {
    if (Searching) {
      ::SetDllDirectoryW(nullptr);
      ::SetEnvironmentVariableW(L"PATH", SavedPath.c_str());
      Searching = false;
    }
    std::error_code ignored;
    for (const fs::path& file : Files) fs::remove(file, ignored);
    Files.clear();
    fs::remove_all(Folder, ignored);
  }
};

// A library planted beside the program under the library's name, and libraries planted on this
// process's search path under the names of the system libraries it imports, are never what runs;
// loading writes no file where the program looks. (The system names go into a folder of this
// process's own: beside the program they would be picked up by test programs running alongside.)
TEST(MemoryLibraryTest, WritesNoFileAndIgnoresPlantedLibraries) {
  const std::string bytes = EmbeddedLibrary();
  ASSERT_FALSE(bytes.empty());
  const fs::path folder = ProgramFolder();
  Plants plants(fs::temp_directory_path() / ("planted-" + std::to_string(::GetCurrentProcessId())));
  std::vector<fs::path> planted{folder / "7z.dll"};
  for (const char* name : {"OLEAUT32.dll", "USER32.dll", "ADVAPI32.dll"})
    planted.push_back(plants.Folder / name);
  for (const fs::path& path : planted) ASSERT_TRUE(plants.Plant(path, bytes)) << path;
  ASSERT_TRUE(plants.Search());
  const std::set<fs::path> temp = Listing(fs::temp_directory_path(), true);
  const std::set<fs::path> program = Listing(folder, false);

  platform::MemoryLibrary library;
  const bool loaded = library.Load(bytes.data(), bytes.size());
  void* create = library.Symbol("CreateObject");
  void* alloc = library.Symbol("SysAllocString");
  const std::set<std::wstring> modules = LoadedModules();
  wchar_t allocModule[MAX_PATH] = L"";
  HMODULE holder = nullptr;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(alloc), &holder))
    ::GetModuleFileNameW(holder, allocModule, MAX_PATH);
  library.Unload();
  const std::set<fs::path> programAfter = Listing(folder, false);
  const std::set<fs::path> tempAfter = Listing(fs::temp_directory_path(), true);
  plants.Remove();

  ASSERT_TRUE(loaded);
  for (const std::wstring& module : modules)
    for (const fs::path& path : planted)
      EXPECT_FALSE(_wcsicmp(module.c_str(), path.c_str()) == 0) << path << " was loaded";
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(fs::path(allocModule).parent_path(), fs::path(std::wstring(system, n)));
  EXPECT_EQ(RegionOf(create).State, DWORD(MEM_FREE)) << "the copy in memory is gone after Unload";
  EXPECT_EQ(tempAfter, temp);
  EXPECT_EQ(programAfter, program);
}

TEST(MemoryLibraryTest, RefusesDamagedImagesAndLeavesNothingBehind) {
  const std::string bytes = EmbeddedLibrary();
  ASSERT_FALSE(bytes.empty());
  const std::set<std::wstring> before = LoadedModules();
  {
    // The undamaged bytes load: each case below fails for its damage only.
    platform::MemoryLibrary library;
    ASSERT_TRUE(library.Load(bytes.data(), bytes.size()));
  }
  EXPECT_EQ(LoadedModules(), before) << "a system library it imported stays loaded after Unload";
  const uint64_t sizeOfImage =
      PeFile(bytes).Get<DWORD>(PeFile(bytes).Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage));
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.What);
    PeFile damaged(bytes);
    c.Damage(damaged);
    const std::set<std::wstring> modules = LoadedModules();
    const uint64_t commit = PrivateCommit();
    platform::MemoryLibrary library;
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_FALSE(library.Load(damaged.Bytes.data(), damaged.Bytes.size()));
      EXPECT_FALSE(library.Loaded());
      EXPECT_EQ(library.Symbol("CreateObject"), nullptr);
    }
    EXPECT_EQ(LoadedModules(), modules);
    EXPECT_LT(PrivateCommit(), commit + sizeOfImage) << "a refused image stays in memory";
  }
}

}  // namespace
