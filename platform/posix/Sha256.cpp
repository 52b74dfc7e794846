/*
 * Computes SHA-256 digests through an OpenSSL EVP context that the hasher owns via Context, whose
 * destructor frees it. Update feeds bytes and Final returns the digest and restarts the context,
 * so one hasher can hash several inputs one after another.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace platform {

struct Sha256Hasher::Context {
  EVP_MD_CTX* Ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(Ctx); }
};

namespace {

// SHA-256 fetched once: an implicit fetch at every start costs more than hashing a small file.
const EVP_MD* Sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

}  // namespace

Sha256Hasher::Sha256Hasher() : FContext(std::make_unique<Context>()) {
  FContext->Ctx = EVP_MD_CTX_new();
  if (FContext->Ctx == nullptr || EVP_DigestInit_ex(FContext->Ctx, Sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(const void* data, size_t size) {
  if (size > 0) EVP_DigestUpdate(FContext->Ctx, data, size);
}

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(FContext->Ctx, digest.data(), &length);
  // Restarted so the next Update begins a fresh digest instead of failing on a finalised context.
  EVP_DigestInit_ex(FContext->Ctx, Sha256(), nullptr);
  return digest;
}

}  // namespace platform
