// The temporaries a signal (or a console's Ctrl+C) ending the process must remove, as each system
// names them: at most a few dozen at a time, in fixed slots, so that removing them allocates
// nothing, takes no lock a handler could wait on, and is async-signal-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform {

template <typename Char>
class TTemporaryRegistry {
 public:
  // A name too long for a slot, or one more than the slots hold, is not registered.
  void Register(const std::basic_string<Char>& path) {
    if (path.size() >= kPathMax) return;
    Lock();
    for (Slot& slot : FSlots) {
      if (slot.Used.load()) continue;
      std::memcpy(slot.Path, path.c_str(), (path.size() + 1) * sizeof(Char));
      slot.Used.store(true, std::memory_order_release);
      break;
    }
    Unlock();
  }

  void Unregister(const std::basic_string<Char>& path) {
    Lock();
    for (Slot& slot : FSlots)
      if (slot.Used.load() && path == slot.Path) slot.Used.store(false);
    Unlock();
  }

  // Calls remove(path) for each registered name; remove must be async-signal-safe.
  template <typename Remove>
  void RemoveAll(Remove remove) noexcept {
    for (Slot& slot : FSlots)
      if (slot.Used.load(std::memory_order_acquire)) remove(slot.Path);
  }

 private:
  static constexpr size_t kSlots = 64;
  static constexpr size_t kPathMax = 4096;
  struct Slot {
    std::atomic<bool> Used{false};
    Char Path[kPathMax];
  };

  // Serialises registering threads only: removal reads the slots without it.
  void Lock() {
    while (FBusy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { FBusy.clear(std::memory_order_release); }

  Slot FSlots[kSlots];
  std::atomic_flag FBusy = ATOMIC_FLAG_INIT;
};

}  // namespace platform
