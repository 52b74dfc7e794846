/*
 * Loads a shared library from bytes in memory by copying them into an anonymous memory file and
 * handing dlopen that file's /proc/self/fd path. The handle and the descriptor are kept together
 * until Unload releases both, and Load unloads any earlier library first.
 */
#include "MemoryLibrary.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace platform {

bool MemoryLibrary::Load(const void* image, size_t size) {
  Unload();
  UniqueFd fd(::memfd_create("7zip_library", MFD_CLOEXEC));
  if (!fd.Valid()) return false;
  const char* bytes = static_cast<const char*>(image);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd.Get(), bytes + done, size - done);
    // A failed or empty write gives up; UniqueFd closes the memory file.
    if (n <= 0) return false;
    done += size_t(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd.Get());
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  FHandle = handle;
  FImageFd = std::move(fd);
  return true;
}

void* MemoryLibrary::Symbol(const char* name) const {
  return FHandle ? ::dlsym(FHandle, name) : nullptr;
}

void MemoryLibrary::Unload() {
  if (FHandle) ::dlclose(FHandle);
  FHandle = nullptr;
  FImageFd.Reset();
}

}  // namespace platform
