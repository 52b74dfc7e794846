/*
 * Checks a PE32+ x86-64 library's headers against the raw file bytes (ReadLayout) and reads its
 * tables once the image is laid out in memory. ReadLayout fills a Layout that the loader uses to
 * place sections; the other functions take a MappedImage and a Directory from that Layout. Every
 * read goes through ReadAt, At or Contains, so an offset or size outside the file or image gives
 * false or 0 rather than an access out of range. ReadTlsCallbacks compares absolute addresses with
 * the image's actual base, so Relocate must run before it.
 */
#include "PeImage.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::pe {

namespace {

// Reads a T at offset of a buffer of size bytes; false when it does not fit. The bytes may lie at
// any alignment, so they are copied.
template <typename T>
bool ReadAt(const unsigned char* bytes, uint64_t size, uint64_t offset, T& out) {
  // Testing offset > size first keeps size - offset from wrapping; with size 100, offset 98 and a
  // 4-byte T, 4 > 2 refuses the read.
  if (offset > size || sizeof(T) > size - offset) return false;
  std::memcpy(&out, bytes + offset, sizeof(T));
  return true;
}

template <typename T>
bool ReadAt(const MappedImage& image, uint64_t rva, T& out) {
  // Reads relative to the image's base, bounded by its Size; an rva beyond 32 bits is refused
  // before the byte check.
  return rva <= UINT32_MAX && ReadAt(image.Base(), image.Size(), rva, out);
}

bool IsPowerOfTwo(uint32_t value) {
  // value & (value - 1) clears the lowest set bit, so only a single bit leaves 0: 0x1000 & 0xFFF
  // is 0. Zero is excluded explicitly because 0 & (0 - 1) is also 0.
  return value != 0 && (value & (value - 1)) == 0;
}

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  // alignment must be a power of two for the mask to work; AlignUp(0x401, 0x1000) is (0x401 +
  // 0xFFF) & ~0xFFF = 0x1000.
  return (value + alignment - 1) & ~uint64_t(alignment - 1);
}

// A directory is either absent (no size) or lies wholly inside the image.
bool DirectoryInImage(const IMAGE_DATA_DIRECTORY& d, uint32_t sizeOfImage) {
  // The sum is taken in 64 bits so a large VirtualAddress plus Size cannot wrap past 2^32 and
  // pass; a sized directory at address 0 is refused.
  return d.Size == 0 || (d.VirtualAddress != 0 && uint64_t(d.VirtualAddress) + d.Size <= sizeOfImage);
}

Directory ToDirectory(const IMAGE_DATA_DIRECTORY& d) {
  // A zero size gives a zero Rva as well, so a directory with a stray address but no size reads as
  // absent.
  return d.Size == 0 ? Directory{} : Directory{d.VirtualAddress, d.Size};
}

// Bytes of one function's unwind data: its header and codes, then a handler address or a chained
// function entry when its flags say so.
bool UnwindDataInImage(const MappedImage& image, uint32_t rva) {
  unsigned char header[4];
  // Unwind data must be 4-byte aligned. Byte 0 holds the version in its low 3 bits and the flags
  // above them; byte 2 counts the 2-byte unwind codes.
  if (rva % 4 != 0 || !ReadAt(image, rva, header)) return false;
  const unsigned version = header[0] & 7u;
  const unsigned flags = header[0] >> 3;
  if (version != 1 && version != 2) return false;
  // The code count is padded to even; 3 codes give 4 + 2 * 4 = 12 bytes, and a handler adds 4 for
  // 16.
  uint64_t length = 4 + 2 * AlignUp(header[2], 2);
  // Chain information takes precedence over the handler flags; a chained entry is a whole
  // RUNTIME_FUNCTION.
  if ((flags & UNW_FLAG_CHAININFO) != 0)
    length += sizeof(RUNTIME_FUNCTION);
  else if ((flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER)) != 0)
    length += 4;
  return image.Contains(rva, length);
}

}  // namespace

bool ReadLayout(const unsigned char* file, size_t size, uint32_t pageSize, Layout& layout) {
  // Reset first so a reused Layout carries no sections from an earlier call.
  layout = Layout{};
  IMAGE_DOS_HEADER dos;
  if (!ReadAt(file, size, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
  // A negative e_lfanew or one inside the DOS header is refused, so the cast below yields an
  // offset past the DOS header.
  if (dos.e_lfanew < LONG(sizeof(IMAGE_DOS_HEADER))) return false;
  const uint64_t ntOffset = uint32_t(dos.e_lfanew);

  DWORD signature;
  IMAGE_FILE_HEADER fileHeader;
  if (!ReadAt(file, size, ntOffset, signature) || signature != IMAGE_NT_SIGNATURE) return false;
  if (!ReadAt(file, size, ntOffset + sizeof(signature), fileHeader)) return false;
  if (fileHeader.Machine != IMAGE_FILE_MACHINE_AMD64) return false;
  const WORD required = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL;
  // Both bits are required, so an executable without the DLL bit is refused.
  if ((fileHeader.Characteristics & required) != required) return false;
  if (fileHeader.NumberOfSections == 0) return false;

  // The optional header may be shorter than the structure when it lists fewer directories.
  const uint64_t optionalOffset = ntOffset + sizeof(signature) + sizeof(fileHeader);
  const uint32_t optionalSize = fileHeader.SizeOfOptionalHeader;
  const uint32_t directoriesOffset = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  // The header must reach at least DataDirectory and end inside the file.
  if (optionalSize < directoriesOffset || optionalOffset + optionalSize > size) return false;
  IMAGE_OPTIONAL_HEADER64 optional{};
  // At most the structure is copied; with a shorter header, the fields past it keep the zeros from
  // optional{}.
  std::memcpy(&optional, file + optionalOffset, std::min<size_t>(optionalSize, sizeof(optional)));
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return false;
  const uint32_t directories = optional.NumberOfRvaAndSizes;
  // The listed directories must fit in the declared header: 16 entries of 8 bytes after offset 112
  // need 240 bytes.
  if (directories > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
      directoriesOffset + uint64_t(directories) * sizeof(IMAGE_DATA_DIRECTORY) > optionalSize)
    return false;
  // Entries past the count may hold copied header bytes, so they are cleared and later read as
  // absent.
  for (uint32_t i = directories; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) optional.DataDirectory[i] = {};

  const uint32_t sectionAlignment = optional.SectionAlignment;
  // With alignment at least a page, every section starts on a page boundary.
  if (!IsPowerOfTwo(sectionAlignment) || sectionAlignment < pageSize) return false;
  if (!IsPowerOfTwo(optional.FileAlignment) || optional.FileAlignment > sectionAlignment) return false;
  if (optional.ImageBase % 0x10000 != 0) return false;
  const uint32_t sizeOfImage = optional.SizeOfImage;
  // SizeOfImage must be nonzero and a multiple of SectionAlignment, as Layout promises.
  if (sizeOfImage == 0 || sizeOfImage % sectionAlignment != 0) return false;

  const uint64_t sectionTable = optionalOffset + optionalSize;
  const uint64_t sectionTableEnd =
      sectionTable + uint64_t(fileHeader.NumberOfSections) * sizeof(IMAGE_SECTION_HEADER);
  const uint32_t sizeOfHeaders = optional.SizeOfHeaders;
  // The headers must cover the whole section table and fit in both the file and the image.
  if (sizeOfHeaders < sectionTableEnd || sizeOfHeaders > size || sizeOfHeaders > sizeOfImage) return false;

  layout.ImageBase = optional.ImageBase;
  layout.SizeOfImage = sizeOfImage;
  layout.SizeOfHeaders = sizeOfHeaders;
  layout.SectionAlignment = sectionAlignment;
  layout.RelocationsStripped = (fileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0;

  // With 0x400 bytes of headers and 0x1000 alignment, the first section may start no earlier than
  // 0x1000.
  uint64_t nextFree = AlignUp(sizeOfHeaders, sectionAlignment);  // first address no earlier section covers
  for (WORD i = 0; i < fileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER header;
    if (!ReadAt(file, size, sectionTable + uint64_t(i) * sizeof(header), header)) return false;
    Section section;
    section.Rva = header.VirtualAddress;
    // A VirtualSize of 0 falls back to the raw size.
    section.Span = header.Misc.VirtualSize != 0 ? header.Misc.VirtualSize : header.SizeOfRawData;
    // File bytes past the span are ignored; a span of 0x1800 with 0x2000 raw bytes copies 0x1800.
    section.RawSize = std::min<uint32_t>(header.SizeOfRawData, section.Span);
    // A section without raw data gets offset 0, so the file bound below holds trivially.
    section.RawOffset = section.RawSize != 0 ? header.PointerToRawData : 0;
    section.Characteristics = header.Characteristics;
    // Each section must be aligned and start after the previous one's rounded end, which keeps
    // Sections ascending and non-overlapping.
    if (section.Rva % sectionAlignment != 0 || section.Rva < nextFree) return false;
    // Rva 0x1000 with span 0x1800 at 0x1000 alignment ends at 0x3000, which must not pass
    // SizeOfImage.
    const uint64_t end = section.Rva + AlignUp(section.Span, sectionAlignment);
    if (end > sizeOfImage) return false;
    if (uint64_t(section.RawOffset) + section.RawSize > size) return false;
    const uint32_t writableCode = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
    if ((section.Characteristics & writableCode) == writableCode) return false;
    nextFree = end;
    layout.Sections.push_back(section);
  }

  layout.EntryRva = optional.AddressOfEntryPoint;
  // An entry point of 0 means none; any other must lie in an executable section.
  if (layout.EntryRva != 0 && !IsExecutable(layout, layout.EntryRva)) return false;

  const IMAGE_DATA_DIRECTORY* d = optional.DataDirectory;
  // The security directory is skipped because its address is a file offset, not an image address.
  for (uint32_t i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i)
    if (i != IMAGE_DIRECTORY_ENTRY_SECURITY && !DirectoryInImage(d[i], sizeOfImage)) return false;
  // Libraries loaded on first call would be looked up by the library's own helper, along the
  // ordinary search path; code for the .NET runtime is not native code.
  if (d[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size != 0 || d[IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR].Size != 0)
    return false;
  layout.Exports = ToDirectory(d[IMAGE_DIRECTORY_ENTRY_EXPORT]);
  layout.Imports = ToDirectory(d[IMAGE_DIRECTORY_ENTRY_IMPORT]);
  layout.Relocations = ToDirectory(d[IMAGE_DIRECTORY_ENTRY_BASERELOC]);
  layout.Exceptions = ToDirectory(d[IMAGE_DIRECTORY_ENTRY_EXCEPTION]);
  layout.Tls = ToDirectory(d[IMAGE_DIRECTORY_ENTRY_TLS]);
  return true;
}

const char* MappedImage::StringAt(uint64_t rva) const {
  if (rva >= FSize) return nullptr;
  // The search for the terminator is bounded by the image's end.
  const void* end = std::memchr(FBase + rva, 0, FSize - rva);
  return end != nullptr ? reinterpret_cast<const char*>(FBase + rva) : nullptr;
}

bool MappedImage::RvaOf(uint64_t address, uint32_t& rva) const {
  const uint64_t base = reinterpret_cast<uintptr_t>(FBase);
  // Addresses below the base or at least FSize past it lie outside; since FSize is 32-bit, the
  // difference fits the rva.
  if (address < base || address - base >= FSize) return false;
  rva = uint32_t(address - base);
  return true;
}

// Walks blocks of an 8-byte header (page address and block size) followed by 16-bit entries whose
// top 4 bits give the kind and low 12 bits the offset in the page; 0xA123 is a 64-bit fixup at
// page + 0x123.
bool Relocate(const MappedImage& image, Directory relocations, uint64_t delta) {
  uint64_t offset = 0;
  while (offset < relocations.Size) {
    IMAGE_BASE_RELOCATION block;
    if (relocations.Size - offset < sizeof(block) || !ReadAt(image, relocations.Rva + offset, block))
      return false;
    // A block must hold its header, stay within the rest of the table and have an even size so its
    // entries are whole.
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock > relocations.Size - offset ||
        block.SizeOfBlock % 2 != 0)
      return false;
    // A 16-byte block has (16 - 8) / 2 = 4 entries.
    const uint32_t entries = (block.SizeOfBlock - sizeof(block)) / 2;
    for (uint32_t i = 0; i < entries; ++i) {
      uint16_t entry;
      if (!ReadAt(image, relocations.Rva + offset + sizeof(block) + 2 * i, entry)) return false;
      const unsigned type = entry >> 12;
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;  // padding
      if (type != IMAGE_REL_BASED_DIR64) return false;
      // At checks that all 8 bytes of the target lie inside the image.
      unsigned char* target = image.At(uint64_t(block.VirtualAddress) + (entry & 0xFFFu), sizeof(uint64_t));
      if (target == nullptr) return false;
      uint64_t value;
      // Copied through memcpy because the target may be unaligned.
      std::memcpy(&value, target, sizeof(value));
      value += delta;
      std::memcpy(target, &value, sizeof(value));
    }
    offset += block.SizeOfBlock;
  }
  return true;
}

bool ReadImports(const MappedImage& image, Directory imports, std::vector<ImportedLibrary>& libraries) {
  libraries.clear();
  if (imports.Size == 0) return true;
  // The descriptor list ends with an empty entry; it must end inside the image.
  for (uint64_t rva = imports.Rva;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    if (!ReadAt(image, rva, descriptor)) return false;
    // The list ends at a descriptor with both Name and FirstThunk zero.
    if (descriptor.Name == 0 && descriptor.FirstThunk == 0) return true;
    ImportedLibrary library;
    library.Name = image.StringAt(descriptor.Name);
    // FirstThunk must be 8-byte aligned so each Slot is an aligned uint64_t pointer.
    if (library.Name == nullptr || descriptor.FirstThunk == 0 ||
        descriptor.FirstThunk % sizeof(uint64_t) != 0)
      return false;
    // The lookup table names the functions; the address table receives them. Some linkers leave
    // only the address table, which then names them too.
    const uint64_t lookup =
        descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    // Each function list ends at a zero entry.
    for (uint64_t i = 0;; ++i) {
      uint64_t entry;
      if (!ReadAt(image, lookup + i * sizeof(entry), entry)) return false;
      if (entry == 0) break;
      Import function;
      function.Slot =
          reinterpret_cast<uint64_t*>(image.At(descriptor.FirstThunk + i * sizeof(entry), sizeof(entry)));
      if (function.Slot == nullptr) return false;
      if ((entry & IMAGE_ORDINAL_FLAG64) != 0) {
        // An ordinal entry may set only the flag and the low 16 bits, and the ordinal must be
        // nonzero.
        if ((entry & ~(IMAGE_ORDINAL_FLAG64 | 0xFFFFu)) != 0 || (entry & 0xFFFFu) == 0) return false;
        function.Ordinal = uint16_t(entry & 0xFFFFu);
      } else {
        // A hint (two bytes) and then the name.
        function.Name = image.StringAt(entry + 2);
        if (function.Name == nullptr) return false;
      }
      library.Functions.push_back(function);
    }
    // The names point into the image, so they stay valid only as long as its memory does.
    libraries.push_back(std::move(library));
  }
}

uint32_t FindExport(const MappedImage& image, Directory exports, const char* name) {
  IMAGE_EXPORT_DIRECTORY directory;
  if (exports.Size < sizeof(directory) || !ReadAt(image, exports.Rva, directory)) return 0;
  const uint64_t names = directory.NumberOfNames;
  // Each table is checked whole before the search; names * 4 is computed in 64 bits.
  if (!image.Contains(directory.AddressOfNames, names * 4) ||
      !image.Contains(directory.AddressOfNameOrdinals, names * 2) ||
      !image.Contains(directory.AddressOfFunctions, uint64_t(directory.NumberOfFunctions) * 4))
    return 0;
  for (uint64_t i = 0; i < names; ++i) {
    uint32_t nameRva = 0;
    if (!ReadAt(image, directory.AddressOfNames + i * 4, nameRva)) return 0;
    const char* exported = image.StringAt(nameRva);
    if (exported == nullptr || std::strcmp(exported, name) != 0) continue;
    uint16_t index = 0;
    if (!ReadAt(image, directory.AddressOfNameOrdinals + i * 2, index)) return 0;
    // The name's position indexes the ordinal table, whose value indexes the function table, which
    // must hold that many entries.
    if (index >= directory.NumberOfFunctions) return 0;
    uint32_t function = 0;
    if (!ReadAt(image, directory.AddressOfFunctions + uint64_t(index) * 4, function)) return 0;
    // An address inside the export table itself names another library's function ("LIB.Name").
    if (function >= exports.Rva && function - exports.Rva < exports.Size) return 0;
    // A zero or out-of-image address reads as not found, since 0 doubles as absence.
    return function != 0 && image.Contains(function, 1) ? function : 0;
  }
  return 0;
}

bool CheckExceptionTable(const MappedImage& image, Directory exceptions, uint32_t& count) {
  count = 0;
  // Entries are 12 bytes each, so the size must be a whole number of them, and the table must be
  // 4-byte aligned.
  if (exceptions.Size % sizeof(RUNTIME_FUNCTION) != 0 || exceptions.Rva % 4 != 0) return false;
  uint32_t previousEnd = 0;
  for (uint32_t offset = 0; offset < exceptions.Size; offset += sizeof(RUNTIME_FUNCTION)) {
    RUNTIME_FUNCTION function;
    if (!ReadAt(image, uint64_t(exceptions.Rva) + offset, function)) return false;
    // Looked up by binary search: sorted and not overlapping.
    if (function.BeginAddress < previousEnd || function.EndAddress <= function.BeginAddress ||
        function.EndAddress > image.Size() || !UnwindDataInImage(image, function.UnwindData))
      return false;
    previousEnd = function.EndAddress;
  }
  // A 36-byte table holds 3 entries.
  count = exceptions.Size / sizeof(RUNTIME_FUNCTION);
  return true;
}

bool ReadTlsCallbacks(const MappedImage& image, Directory tls, std::vector<uint32_t>& callbacks) {
  callbacks.clear();
  if (tls.Size == 0) return true;
  IMAGE_TLS_DIRECTORY64 directory;
  if (tls.Size < sizeof(directory) || !ReadAt(image, tls.Rva, directory)) return false;
  // A null list address means the library has no callbacks.
  if (directory.AddressOfCallBacks == 0) return true;
  uint32_t list;
  // The list address is absolute, so it falls inside the mapped image only once relocations have
  // been applied.
  if (!image.RvaOf(directory.AddressOfCallBacks, list)) return false;
  for (uint64_t i = 0;; ++i) {
    uint64_t address;
    if (!ReadAt(image, list + i * sizeof(address), address)) return false;
    // The list ends at a zero address.
    if (address == 0) return true;
    uint32_t callback;
    if (!image.RvaOf(address, callback)) return false;
    callbacks.push_back(callback);
  }
}

bool IsExecutable(const Layout& layout, uint32_t rva) {
  // Span is unrounded, so an rva in the alignment padding after a section's Span does not count as
  // executable.
  for (const Section& section : layout.Sections)
    if ((section.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && rva >= section.Rva &&
        rva - section.Rva < section.Span)
      return true;
  return false;
}

}  // namespace platform::pe
