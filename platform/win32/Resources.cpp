#include "Resources.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

// The program's resources are Win32 resources of the executable, compiled from the .rc file the
// build generates. Resource names are kept upper-case, and the system looks them up without
// regard to case.

namespace platform {

namespace {

struct FoundResource {
  std::string Name;  // upper-case; Record.Name points into it
  ProgramResource Record;
};

}  // namespace

const ProgramResource* FindProgramResource(const char* name, int type) {
  if (name == nullptr || *name == 0) return nullptr;
  try {
    std::string upper(name);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Each resource found gets one record for the program's lifetime, so the returned pointer
    // stays valid and callers on other threads never see it change. A deque keeps its elements
    // where they are as it grows.
    static std::mutex lock;
    static std::deque<FoundResource> found;
    std::lock_guard<std::mutex> guard(lock);
    for (const FoundResource& f : found)
      if (f.Record.Type == type && f.Name == upper) return &f.Record;

    HMODULE program = ::GetModuleHandleW(nullptr);
    HRSRC info = ::FindResourceA(program, upper.c_str(), MAKEINTRESOURCEA(type));
    if (info == nullptr) return nullptr;
    const DWORD size = ::SizeofResource(program, info);
    HGLOBAL loaded = ::LoadResource(program, info);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr) return nullptr;
    FoundResource& f = found.emplace_back();
    f.Name = std::move(upper);
    const auto* bytes = static_cast<const unsigned char*>(data);
    f.Record = ProgramResource{f.Name.c_str(), type, bytes, bytes + size};
    return &f.Record;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace platform
