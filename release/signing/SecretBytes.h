// Bytes of a secret (a secret key, a password, a key stream), wiped with sodium_memzero when they
// go. The buffer has a fixed capacity and is never reallocated, so no copy is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TSecretBytes {
 public:
  explicit TSecretBytes(size_t capacity = 0);
  ~TSecretBytes();
  TSecretBytes(TSecretBytes&& other) noexcept;
  TSecretBytes& operator=(TSecretBytes&& other) noexcept;
  TSecretBytes(const TSecretBytes&) = delete;
  TSecretBytes& operator=(const TSecretBytes&) = delete;

  uint8_t* Data() { return FBytes.get(); }
  const uint8_t* Data() const { return FBytes.get(); }
  size_t Size() const { return FSize; }
  size_t Capacity() const { return FCapacity; }
  // Shortens or lengthens the used part, within the capacity.
  void SetSize(size_t size);
  void Wipe();

 private:
  std::unique_ptr<uint8_t[]> FBytes;
  size_t FCapacity = 0, FSize = 0;
};
