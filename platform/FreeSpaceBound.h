// The bound of standard input's copy, the same on every system. An archive piped in may be of any
// size its sender has (several GiB for a full client), so no fixed size would fit every one; what
// must not happen is that the copy fills the file system it is written to, which other programs
// (and, for a tmpfs, the machine's memory) share, or that a sender without end (/dev/zero) fills
// it. So the copy stops while a reserve of that file system is still free: 5% of it, at most
// 1 GiB, which leaves room to the others on a small /tmp and costs a large disk little.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "StandardInput.h"

namespace platform {

class TFreeSpaceBound {
 public:
  // measure gives the bytes of the copy's file system free to this user and its size: 0, or an
  // error code that Allow returns.
  using TMeasure = std::function<int(uint64_t& available, uint64_t& total)>;
  explicit TFreeSpaceBound(TMeasure measure) : FMeasure(std::move(measure)) {}

  // Whether size more bytes may be written: 0, or ENOSPC. The free space is looked at again at
  // least every kRecheckBytes, as other writers share it.
  int Allow(size_t size) {
    if (size <= FRoom) {
      FRoom -= size;
      return 0;
    }
    uint64_t available = 0, total = 0;
    if (int err = FMeasure(available, total)) return err;
    const uint64_t reserve = std::min(kMaxStandardInputReserve, total / 100 * kStandardInputReservePercent);
    FRoom = std::min(available > reserve ? available - reserve : 0, kRecheckBytes);
    if (size > FRoom) return ENOSPC;
    FRoom -= size;
    return 0;
  }

 private:
  static constexpr uint64_t kRecheckBytes = uint64_t(64) << 20;
  TMeasure FMeasure;
  uint64_t FRoom = 0;  // bytes that may be written before the free space is looked at again
};

}  // namespace platform
