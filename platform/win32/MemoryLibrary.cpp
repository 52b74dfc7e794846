#include "MemoryLibrary.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PeImage.h"

// The library is laid out by this loader from the program's own bytes: no file is written, so no
// other account can replace what gets loaded, and the libraries it imports are taken only from the
// system folder, never from the program's folder or the search path.

namespace platform {

namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
using TlsCallback = void(NTAPI*)(PVOID, DWORD, PVOID);

// The reserved and committed memory that holds the image.
class ImageMemory {
 public:
  ImageMemory() = default;
  ImageMemory(const ImageMemory&) = delete;
  ImageMemory& operator=(const ImageMemory&) = delete;
  ~ImageMemory() {
    if (FBase != nullptr) ::VirtualFree(FBase, 0, MEM_RELEASE);
  }

  // Reserves and commits size bytes, readable and writable, at preferred if that range is free,
  // else wherever the system chooses.
  bool Allocate(uint64_t preferred, uint32_t size) {
    FBase = ::VirtualAlloc(reinterpret_cast<void*>(uintptr_t(preferred)), size, MEM_RESERVE | MEM_COMMIT,
                           PAGE_READWRITE);
    if (FBase == nullptr) FBase = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return FBase != nullptr;
  }
  unsigned char* Base() const { return static_cast<unsigned char*>(FBase); }

 private:
  void* FBase = nullptr;
};

// One reference to a system library the image imports from.
class SystemLibrary {
 public:
  explicit SystemLibrary(HMODULE module) : FModule(module) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  SystemLibrary(SystemLibrary&& other) noexcept : FModule(std::exchange(other.FModule, nullptr)) {}
  ~SystemLibrary() {
    if (FModule != nullptr) ::FreeLibrary(FModule);
  }
  HMODULE Get() const { return FModule; }

 private:
  HMODULE FModule;
};

// The image's exception table, registered so that exceptions raised in its code unwind.
class FunctionTable {
 public:
  FunctionTable() = default;
  FunctionTable(const FunctionTable&) = delete;
  FunctionTable& operator=(const FunctionTable&) = delete;
  ~FunctionTable() {
    if (FTable != nullptr) ::RtlDeleteFunctionTable(FTable);
  }
  bool Register(unsigned char* base, uint32_t rva, uint32_t count) {
    auto* table = reinterpret_cast<PRUNTIME_FUNCTION>(base + rva);
    if (!::RtlAddFunctionTable(table, count, reinterpret_cast<DWORD64>(base))) return false;
    FTable = table;
    return true;
  }

 private:
  PRUNTIME_FUNCTION FTable = nullptr;
};

// A section's memory protection from its flags; a section both writable and executable never
// gets here (the layout refuses it).
DWORD ProtectionOf(uint32_t characteristics) {
  const bool write = (characteristics & IMAGE_SCN_MEM_WRITE) != 0;
  const bool execute = (characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
  const bool read = (characteristics & IMAGE_SCN_MEM_READ) != 0;
  if (execute) return read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (write) return PAGE_READWRITE;
  return read ? PAGE_READONLY : PAGE_NOACCESS;
}

// A library name from an import table, as the wide name to look up in the system folder; false
// for a name that is not a plain file name (a path would be loaded from wherever it points).
bool SystemLibraryName(const char* name, std::wstring& wide) {
  wide.clear();
  for (const char* c = name; *c != 0; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u >= 0x80 || u < 0x20 || u == '\\' || u == '/' || u == ':') return false;
    wide += wchar_t(u);
  }
  return !wide.empty();
}

}  // namespace

struct MemoryLibrary::Image {
  // Destroyed in the reverse order: the exception table is withdrawn, then the system libraries are
  // released, then the memory is freed.
  ImageMemory Memory;
  std::vector<SystemLibrary> Libraries;
  FunctionTable Exceptions;

  pe::Layout Layout;
  std::vector<uint32_t> TlsCallbacks;
  std::vector<std::pair<std::string, void*>> ImportedByName;  // functions the image imports, by name
  bool Attached = false;                                      // the entry point accepted the load

  pe::MappedImage Mapped() const { return pe::MappedImage(Memory.Base(), Layout.SizeOfImage); }
  // Calls the thread-local-storage callbacks, then the entry point, as the system's loader does.
  bool Notify(DWORD reason) const;
  bool Map(const unsigned char* file, size_t size);
  bool ResolveImports();
  bool Protect() const;
};

bool MemoryLibrary::Image::Map(const unsigned char* file, size_t size) {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  if (!pe::ReadLayout(file, size, system.dwPageSize, Layout)) return false;
  if (!Memory.Allocate(Layout.ImageBase, Layout.SizeOfImage)) return false;
  unsigned char* base = Memory.Base();
  std::memcpy(base, file, Layout.SizeOfHeaders);
  for (const pe::Section& section : Layout.Sections)
    std::memcpy(base + section.Rva, file + section.RawOffset, section.RawSize);
  // Elsewhere than the preferred address, every absolute address in the image moves with it.
  const uint64_t delta = reinterpret_cast<uintptr_t>(base) - Layout.ImageBase;
  if (delta != 0 && (Layout.RelocationsStripped || Layout.Relocations.Size == 0)) return false;
  return pe::Relocate(Mapped(), Layout.Relocations, delta);
}

bool MemoryLibrary::Image::ResolveImports() {
  std::vector<pe::ImportedLibrary> imports;
  if (!pe::ReadImports(Mapped(), Layout.Imports, imports)) return false;
  std::wstring name;
  for (const pe::ImportedLibrary& library : imports) {
    if (!SystemLibraryName(library.Name, name)) return false;
    HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return false;
    Libraries.emplace_back(module);
    for (const pe::Import& function : library.Functions) {
      const char* which = function.Name != nullptr ? function.Name : MAKEINTRESOURCEA(function.Ordinal);
      FARPROC address = ::GetProcAddress(module, which);
      if (address == nullptr) return false;
      *function.Slot = reinterpret_cast<uintptr_t>(address);
      if (function.Name != nullptr)
        ImportedByName.emplace_back(function.Name, reinterpret_cast<void*>(address));
    }
  }
  return true;
}

bool MemoryLibrary::Image::Protect() const {
  unsigned char* base = Memory.Base();
  DWORD previous;
  // Headers and any page no section covers stay readable only.
  if (!::VirtualProtect(base, Layout.SizeOfImage, PAGE_READONLY, &previous)) return false;
  for (const pe::Section& section : Layout.Sections) {
    if (section.Span == 0) continue;
    const SIZE_T length =
        (SIZE_T(section.Span) + Layout.SectionAlignment - 1) & ~SIZE_T(Layout.SectionAlignment - 1);
    if (!::VirtualProtect(base + section.Rva, length, ProtectionOf(section.Characteristics), &previous))
      return false;
  }
  return ::FlushInstructionCache(::GetCurrentProcess(), base, Layout.SizeOfImage) != 0;
}

bool MemoryLibrary::Image::Notify(DWORD reason) const {
  unsigned char* base = Memory.Base();
  for (uint32_t rva : TlsCallbacks)
    reinterpret_cast<TlsCallback>(reinterpret_cast<void*>(base + rva))(base, reason, nullptr);
  if (Layout.EntryRva == 0) return true;
  auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(base + Layout.EntryRva));
  return entry(reinterpret_cast<HINSTANCE>(base), reason, nullptr) != FALSE;
}

bool MemoryLibrary::Load(const void* image, size_t size) {
  Unload();
  try {
    auto loaded = std::make_unique<Image>();
    if (image == nullptr || !loaded->Map(static_cast<const unsigned char*>(image), size)) return false;
    if (!loaded->ResolveImports()) return false;
    const pe::MappedImage mapped = loaded->Mapped();
    uint32_t functions;
    if (!pe::CheckExceptionTable(mapped, loaded->Layout.Exceptions, functions)) return false;
    if (!pe::ReadTlsCallbacks(mapped, loaded->Layout.Tls, loaded->TlsCallbacks)) return false;
    for (uint32_t rva : loaded->TlsCallbacks)
      if (!pe::IsExecutable(loaded->Layout, rva)) return false;
    if (!loaded->Protect()) return false;
    if (functions != 0 &&
        !loaded->Exceptions.Register(mapped.Base(), loaded->Layout.Exceptions.Rva, functions))
      return false;
    if (!loaded->Notify(DLL_PROCESS_ATTACH)) {
      // As the system does when a library refuses to load: it is told to detach before it goes.
      loaded->Notify(DLL_PROCESS_DETACH);
      return false;
    }
    loaded->Attached = true;
    FHandle = mapped.Base();
    FImage = loaded.release();
    return true;
  } catch (...) {
    return false;
  }
}

void* MemoryLibrary::Symbol(const char* name) const {
  if (FImage == nullptr || name == nullptr) return nullptr;
  const uint32_t rva = pe::FindExport(FImage->Mapped(), FImage->Layout.Exports, name);
  if (rva != 0) return FImage->Memory.Base() + rva;
  // The library allocates and frees strings with what it imports: the caller must use the same.
  for (const auto& [imported, address] : FImage->ImportedByName)
    if (imported == name) return address;
  return nullptr;
}

void MemoryLibrary::Unload() {
  Image* image = std::exchange(FImage, nullptr);
  FHandle = nullptr;
  if (image == nullptr) return;
  if (image->Attached) image->Notify(DLL_PROCESS_DETACH);
  delete image;
}

}  // namespace platform
