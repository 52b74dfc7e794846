// Reading of a PE32+ (x86-64) dynamic library: its headers checked against the bytes of the file,
// and its tables (relocations, imports, exports, exception data, thread-local callbacks) read from
// the image once laid out in memory, every address checked against the image's size before use.
// Nothing here calls the operating system; the loader (MemoryLibrary) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::pe {

// A data directory: where a table lies, relative to the image's start in memory.
struct Directory {
  uint32_t Rva = 0;
  uint32_t Size = 0;
};

struct Section {
  uint32_t Rva = 0;              // where it starts in memory, relative to the image
  uint32_t Span = 0;             // bytes it covers in memory (before rounding to SectionAlignment)
  uint32_t RawOffset = 0;        // where its initialised bytes start in the file
  uint32_t RawSize = 0;          // bytes copied from the file (the rest of Span stays zero)
  uint32_t Characteristics = 0;  // IMAGE_SCN_* flags
};

// What the headers say, after every field was checked against the file.
struct Layout {
  uint64_t ImageBase = 0;      // preferred address
  uint32_t SizeOfImage = 0;    // bytes reserved in memory, a multiple of SectionAlignment
  uint32_t SizeOfHeaders = 0;  // bytes of headers copied to the image's start
  uint32_t SectionAlignment = 0;
  uint32_t EntryRva = 0;  // 0 when the library has no entry point
  bool RelocationsStripped = false;
  Directory Exports, Imports, Relocations, Exceptions, Tls;
  std::vector<Section> Sections;  // in ascending, non-overlapping order
};

// Checks the headers of a file of size bytes; false when it is no PE32+ x86-64 library this loader
// can lay out: every offset, size and address lies inside the file or the image, and no section is
// both writable and executable.
bool ReadLayout(const unsigned char* file, size_t size, uint32_t pageSize, Layout& layout);

// The image laid out in memory: Size bytes from Base, all readable and writable while loading.
class MappedImage {
 public:
  MappedImage(unsigned char* base, uint32_t size) : FBase(base), FSize(size) {}

  unsigned char* Base() const { return FBase; }
  uint32_t Size() const { return FSize; }
  // True when [rva, rva + length) lies inside the image.
  bool Contains(uint64_t rva, uint64_t length) const { return rva <= FSize && length <= FSize - rva; }
  // The address of rva when length bytes from there lie inside the image, else null.
  unsigned char* At(uint64_t rva, uint64_t length) const {
    return Contains(rva, length) ? FBase + rva : nullptr;
  }
  // The zero-terminated string at rva, or null when it does not end inside the image.
  const char* StringAt(uint64_t rva) const;
  // The image-relative address of a pointer into the image (an absolute address in a table),
  // or false when it points elsewhere.
  bool RvaOf(uint64_t address, uint32_t& rva) const;

 private:
  unsigned char* FBase;
  uint32_t FSize;
};

// Adds delta to every 64-bit address the relocation table names; false on any other relocation
// kind or an entry outside the image. Checks the table even when delta is 0.
bool Relocate(const MappedImage& image, Directory relocations, uint64_t delta);

struct Import {
  const char* Name = nullptr;  // null when imported by ordinal
  uint16_t Ordinal = 0;
  uint64_t* Slot = nullptr;  // the library's address-table entry that receives the function
};

struct ImportedLibrary {
  const char* Name = nullptr;
  std::vector<Import> Functions;
};

// The libraries and functions the image imports; false when the table is malformed.
bool ReadImports(const MappedImage& image, Directory imports, std::vector<ImportedLibrary>& libraries);

// The image-relative address of an exported function, 0 when there is none by that name, the
// table is malformed, or the export is forwarded to another library.
uint32_t FindExport(const MappedImage& image, Directory exports, const char* name);

// True when the exception table is a sorted array of function entries whose code and unwind data
// lie inside the image. count receives the number of entries.
bool CheckExceptionTable(const MappedImage& image, Directory exceptions, uint32_t& count);

// The thread-local-storage callbacks, as image-relative addresses, in order; false when the
// directory or its callback list points outside the image. Call after relocation.
bool ReadTlsCallbacks(const MappedImage& image, Directory tls, std::vector<uint32_t>& callbacks);

// True when rva lies inside a section whose code may run.
bool IsExecutable(const Layout& layout, uint32_t rva);

}  // namespace platform::pe
