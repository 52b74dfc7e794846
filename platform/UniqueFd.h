// Owner of one file descriptor.
#pragma once

#include <utility>

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : FFd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // A self-move keeps the descriptor; otherwise this one takes the other's, whose own is set to
    // -1 so its destructor closes nothing.
    if (this != &other) Reset(std::exchange(other.FFd, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Gives up ownership without closing; the caller must close what it returns.
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int fd = -1);

 private:
  int FFd = -1;
};

}  // namespace platform
