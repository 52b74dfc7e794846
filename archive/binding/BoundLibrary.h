// The library as the component holds it once bound: the loaded image, its CreateObject export,
// its string functions and the 7z handlers made at binding.
#pragma once

#include <memory>

#include "InterfacedObject.h"
#include "LibraryBinding.h"
#include "MemoryLibrary.h"

struct TBoundLibrary {
  std::unique_ptr<platform::MemoryLibrary> Handle;  // the library loaded from the program's resource
  CreateObjectFunc CreateObject = nullptr;
  TLibraryStrings Strings;
  // The handlers' code lives in the library: they are released before it is unloaded.
  ComPtr<IInArchive> InArchive;
  ComPtr<IOutArchive> OutArchive;
};
