// SHA-256 of a stream of bytes: OpenSSL's on Linux (with the processor's SHA instructions where it
// has them); on Windows the processor's SHA instructions where it has them, else CNG's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256Hasher {
 public:
  Sha256Hasher();  // throws std::bad_alloc when no hashing context can be had
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(const void* data, size_t size);
  Sha256Digest Final();  // the digest of everything given; the hasher starts again

 private:
  struct Context;
  std::unique_ptr<Context> FContext;
};

}  // namespace platform
