#include "UniqueFd.h"

#include <windows.h>

#include <cstdint>

namespace platform {

// The descriptor holds a kernel HANDLE's value: only its low 32 bits are ever significant.
void UniqueFd::Reset(int fd) {
  if (FFd >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(intptr_t(FFd)));
  FFd = fd;
}

}  // namespace platform
