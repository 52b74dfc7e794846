// Loads a shared library from bytes in memory. On POSIX systems the image goes into an anonymous
// memory file which is then opened by its /proc/self/fd path; on Windows the library is laid out
// in memory by the program itself, with no file at all. Each load is an independent copy.
#pragma once

#include <cstddef>

#ifndef _WIN32
#include "UniqueFd.h"
#endif

namespace platform {

class MemoryLibrary {
 public:
  MemoryLibrary() = default;
  MemoryLibrary(const MemoryLibrary&) = delete;
  MemoryLibrary& operator=(const MemoryLibrary&) = delete;
  ~MemoryLibrary() { Unload(); }

  // Returns false and leaves nothing loaded or open when the bytes are no loadable library.
  bool Load(const void* image, size_t size);
  // Entry point of an export, or null. On Windows, a name the library does not export but imports
  // gives the function the library itself uses under that name (its string functions).
  void* Symbol(const char* name) const;
  // Unloads the library and closes its memory file; does nothing when nothing is loaded.
  void Unload();
  bool Loaded() const { return FHandle != nullptr; }

 private:
#ifdef _WIN32
  struct Image;             // the image's memory, the system libraries it imports, its registrations
  void* FHandle = nullptr;  // the image's address in memory
  Image* FImage = nullptr;  // owned; made by Load, destroyed by Unload
#else
  void* FHandle = nullptr;  // dlopen handle
  UniqueFd FImageFd;        // memory file holding the image
#endif
};

}  // namespace platform
