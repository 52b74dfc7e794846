#include "Sha256.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <new>

namespace platform {

namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The algorithm provider, opened once for the process (CNG's providers are thread-safe) and kept:
// opening one costs more than hashing a small file.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256Hasher::Context {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~Context() {
    if (Hash != nullptr) BCryptDestroyHash(Hash);
  }
};

Sha256Hasher::Sha256Hasher() : FContext(std::make_unique<Context>()) {
  // A reusable hash object starts again after each BCryptFinishHash.
  const BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr || !Succeeded(BCryptCreateHash(provider, &FContext->Hash, nullptr, 0, nullptr, 0,
                                                         BCRYPT_HASH_REUSABLE_FLAG)))
    throw std::bad_alloc();
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(const void* data, size_t size) {
  // BCryptHashData takes at most 4 GiB - 1 bytes a call.
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    const ULONG part = size > 0x40000000 ? 0x40000000 : ULONG(size);
    BCryptHashData(FContext->Hash, const_cast<UCHAR*>(bytes), part, 0);
    bytes += part;
    size -= part;
  }
}

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  BCryptFinishHash(FContext->Hash, digest.data(), ULONG(digest.size()), 0);
  return digest;
}

}  // namespace platform
