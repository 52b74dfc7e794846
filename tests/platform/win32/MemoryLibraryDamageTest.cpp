// The program's own loader refuses a damaged image (truncated, its headers, sections, relocations,
// imports or exports made wrong) and leaves nothing behind: no module, no committed memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "MemoryLibrary.h"
#include "MemoryLibraryProbes.h"

namespace {

using namespace memory_library_test;

// What labels the case in the trace; Damage edits a parsed copy of the embedded library in place.
struct DamageCase {
  const char* What;
  std::function<void(PeFile&)> Damage;
};

// Only ever shortens the bytes: a size past the end leaves them unchanged.
void Truncate(PeFile& f, size_t size) {
  f.Bytes.resize(std::min(size, f.Bytes.size()));
}

// Each case breaks exactly one thing in the library that otherwise loads. Offsets are found
// through PeFile, so each edit lands in the header, section or table its label names.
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
       // Cutting halfway into the raw data of .text leaves the code section incomplete in the
       // file.
       const IMAGE_SECTION_HEADER text = f.Section(f.SectionNamed(".text"));
       Truncate(f, text.PointerToRawData + text.SizeOfRawData / 2);
     }},
    {"cut before the last byte of the relocations",
     [](PeFile& f) {
       const IMAGE_SECTION_HEADER reloc = f.Section(f.SectionNamed(".reloc"));
       // The smaller of raw size and virtual size is where the relocation data ends in the file;
       // one byte less cuts its last byte.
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
       // Only IMAGE_FILE_DLL is cleared; the other characteristic bits are kept.
       f.Set<WORD>(at, WORD(f.Get<WORD>(at) & ~IMAGE_FILE_DLL));
     }},
    {"a section's data past the end of the file",
     [](PeFile& f) {
       // The raw data of .rdata is made to start exactly at the end of the file.
       f.Set<DWORD>(f.SectionAt(f.SectionNamed(".rdata")) + offsetof(IMAGE_SECTION_HEADER, PointerToRawData),
                    DWORD(f.Bytes.size()));
     }},
    {"a section past the end of the image",
     [](PeFile& f) {
       const IMAGE_SECTION_HEADER last = f.Section(WORD(f.SectionCount - 1));
       // SizeOfImage becomes the start address of the last section, which then lies wholly outside
       // the image.
       f.Set<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), last.VirtualAddress);
     }},
    {"sections that overlap",
     [](PeFile& f) {
       // Section 1 is moved onto section 0's address, so their ranges overlap.
       f.Set<DWORD>(f.SectionAt(1) + offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                    f.Section(0).VirtualAddress);
     }},
    {"headers that end before the section table",
     [](PeFile& f) {
       // SizeOfHeaders is set to the section table's own file offset, so the headers end just
       // where the table begins.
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
       // The import directory's address becomes SizeOfImage, the first address past the image.
       f.Set<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                        IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY),
                    f.Get<DWORD>(f.Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage)));
     }},
    {"a relocation of a 32-bit address",
     [](PeFile& f) {
       const size_t block = f.OffsetOf(f.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).VirtualAddress);
       const size_t entry = block + sizeof(IMAGE_BASE_RELOCATION);
       // In a relocation entry the top 4 bits hold the type and the low 12 bits the offset; the
       // offset is kept and only the type becomes HIGHLOW.
       f.Set<WORD>(entry, WORD((IMAGE_REL_BASED_HIGHLOW << 12) | (f.Get<WORD>(entry) & 0xFFF)));
     }},
    {"an import of a library that does not exist",
     [](PeFile& f) { f.ReplaceImportString("OLEAUT32.dll", "NOSUCH32.dll"); }},
    {"an import of a library named by a path",
     [](PeFile& f) {
       // The path of the very system library, written into the padding after the section table.
       const char path[] = "C:\\windows\\system32\\oleaut32.dll";
       // SectionAt(SectionCount) is the offset just past the last section header. The header
       // region is mapped at address 0, so this file offset also serves as the address stored in
       // the descriptor's Name.
       const size_t at = f.SectionAt(f.SectionCount) + 16;
       f.Bytes.replace(at, sizeof(path), path, sizeof(path));
       f.Set<DWORD>(f.ImportDescriptorOf("OLEAUT32.dll") + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name),
                    DWORD(at));
     }},
    {"an import of a function that does not exist",
     [](PeFile& f) { f.ReplaceImportString("SysAllocString", "SysAllocStrinQ"); }},
};

// The undamaged library must first load, and unloading it when its scope ends must restore the
// module list. After that, every damaged copy must be refused with no module and no image-sized
// commit left behind.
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
  // This is the undamaged image's size, which bounds the growth in private commit: less than one
  // image counts as unrelated allocation, while an image left mapped would reach it.
  const uint64_t sizeOfImage =
      PeFile(bytes).Get<DWORD>(PeFile(bytes).Optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage));
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.What);
    PeFile damaged(bytes);
    c.Damage(damaged);
    const std::set<std::wstring> modules = LoadedModules();
    const uint64_t commit = PrivateCommit();
    platform::MemoryLibrary library;
    // Three failed loads on the same object show that a refused Load leaves it unloaded and
    // reusable, without leaking more on each attempt.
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
