// The one reader of an archive's item properties, for every listing of the component: List, the
// test of an archive and the previous archive of a reusing pack.
#pragma once

#include <cstdint>

#include "ArchiveInterfaces.h"
#include "LibraryBinding.h"

// The properties a caller asks for, as a set of bits: each costs one call into the handler.
enum TItemProperty : uint32_t {
  kItemPath = 1u << 0,
  kItemSize = 1u << 1,
  kItemPacked = 1u << 2,
  kItemAttributes = 1u << 3,
  kItemFolder = 1u << 4,
  kItemCrc = 1u << 5,
  kItemMethod = 1u << 6,
  kItemBlock = 1u << 7,
  kItemEncrypted = 1u << 8,
  kItemLastWrite = 1u << 9,
};

// An item of an archive as its handler reports it, as a test keeps it for every item. A property
// not asked for, or one the handler does not give, reads as 0, empty or false.
struct TArchiveItem {
  WideString Path;  // in the library's form: "/" between folders
  uint64_t Size = 0;
  uint64_t Packed = 0;
  bool Folder = false;
  bool HasCrc = false;
  uint32_t Crc = 0;
  WideString Method;
  bool HasBlock = false;
  uint32_t Block = 0;  // the folder holding its data; packed streams lie in folder order
};

// The same with what only a listing and a reused archive read.
struct TItemProperties : TArchiveItem {
  uint32_t Attributes = 0;
  bool Encrypted = false;
  FILETIME LastWrite{0, 0};
};

// The properties in which (TItemProperty bits) of the item at index.
TItemProperties ReadItemProperties(IInArchive& archive, const TLibraryStrings& strings, uint32_t index,
                                   uint32_t which);
