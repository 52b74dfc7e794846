// Loads a shared library from bytes in memory: the image goes into an anonymous memory file
// which is then opened by its /proc/self/fd path. Each load is an independent copy.
#pragma once

#include <cstddef>

#include "UniqueFd.h"

namespace platform {

class MemoryLibrary {
 public:
  MemoryLibrary() = default;
  MemoryLibrary(const MemoryLibrary&) = delete;
  MemoryLibrary& operator=(const MemoryLibrary&) = delete;
  ~MemoryLibrary() { Unload(); }

  // Returns false and leaves nothing loaded or open when the bytes are no loadable library.
  bool Load(const void* image, size_t size);
  // Entry point of an export, or null.
  void* Symbol(const char* name) const;
  // Unloads the library and closes its memory file; does nothing when nothing is loaded.
  void Unload();
  bool Loaded() const { return FHandle != nullptr; }

 private:
  void* FHandle = nullptr;  // dlopen handle
  UniqueFd FImageFd;        // memory file holding the image
};

}  // namespace platform
