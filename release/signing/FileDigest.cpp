/*
 * Streams a file once, in 1 MiB chunks, through keyless BLAKE2b and, when asked, SHA-256, counting
 * its size on the way. It also hashes byte strings in one call and turns bytes into hex text.
 */
#include "FileDigest.h"

#include <sodium.h>

#include <memory>

#include "SigningFiles.h"

namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

TFileDigest DigestFile(const std::string& path, bool withSha256) {
  signing_files::TFileReader reader(path);
  crypto_generichash_state blake;
  crypto_generichash_init(&blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  TFileDigest digest;
  // The loop ends when Read returns 0. An empty file gives Size 0 and the hashes of no bytes.
  for (size_t n; (n = reader.Read(buffer.get(), kChunk)) > 0;) {
    crypto_generichash_update(&blake, buffer.get(), n);
    if (withSha256) crypto_hash_sha256_update(&sha, buffer.get(), n);
    digest.Size += int64_t(n);
  }
  crypto_generichash_final(&blake, digest.Blake2b.data(), digest.Blake2b.size());
  if (withSha256) crypto_hash_sha256_final(&sha, digest.Sha256.data());
  return digest;
}

TFileHash Blake2bOf(std::string_view bytes) {
  TFileHash hash;
  // One-shot keyless BLAKE2b whose output length is hash.size().
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return hash;
}

std::string HexText(const uint8_t* bytes, size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  // sodium_bin2hex writes a terminating zero into the extra byte. Popping it leaves exactly 2 *
  // size lower-case hex digits.
  text.pop_back();
  return text;
}
