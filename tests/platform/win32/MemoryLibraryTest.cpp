// The program's own loader with the real 7-Zip library it carries as its resource "7zip_library":
// what it makes callable, what it refuses, and what it leaves behind (nothing). Damaged images:
// MemoryLibraryDamageTest.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "MemoryLibrary.h"
#include "MemoryLibraryProbes.h"

namespace {

using namespace memory_library_test;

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

}  // namespace
