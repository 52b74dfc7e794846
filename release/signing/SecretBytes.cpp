/*
 * Owns a fixed-size heap buffer for secret bytes and zeroes its whole capacity before the buffer
 * is freed or replaced. A move hands the buffer over and leaves the source with no buffer and zero
 * capacity and size, so its destructor has nothing to wipe.
 */
#include "SecretBytes.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

TSecretBytes::TSecretBytes(size_t capacity)
    : FBytes(capacity ? new uint8_t[capacity]() : nullptr), FCapacity(capacity), FSize(capacity) {}

TSecretBytes::~TSecretBytes() {
  Wipe();
}

TSecretBytes::TSecretBytes(TSecretBytes&& other) noexcept
    : FBytes(std::move(other.FBytes)),
      FCapacity(std::exchange(other.FCapacity, 0)),
      FSize(std::exchange(other.FSize, 0)) {}

TSecretBytes& TSecretBytes::operator=(TSecretBytes&& other) noexcept {
  if (this != &other) {
    // The current buffer is freed by the assignment below, so it is wiped first.
    Wipe();
    FBytes = std::move(other.FBytes);
    FCapacity = std::exchange(other.FCapacity, 0);
    FSize = std::exchange(other.FSize, 0);
  }
  return *this;
}

void TSecretBytes::SetSize(size_t size) {
  if (size > FCapacity) throw std::length_error("secret longer than its buffer");
  FSize = size;
}

void TSecretBytes::Wipe() {
  // Wipes the whole capacity, so bytes past a shortened size are zeroed too.
  if (FBytes) sodium_memzero(FBytes.get(), FCapacity);
}
