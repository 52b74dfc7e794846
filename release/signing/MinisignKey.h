// Keys in minisign's format. A public key file is a comment line and the base64 of "Ed", the key
// id and the Ed25519 public key. A secret key file is a comment line and the base64 of "Ed", the
// KDF ("Sc" for scrypt, two zero bytes for none), "B2", the KDF's salt, opslimit and memlimit
// (little-endian), then 104 bytes: key id, Ed25519 secret key and a BLAKE2b-256 checksum of "Ed",
// key id and secret key; with a password these 104 bytes are XORed with as many bytes of
// scrypt-salsa208-sha256 of the password.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "SecretBytes.h"

using TKeyId = std::array<uint8_t, 8>;
using TEd25519Signature = std::array<uint8_t, 64>;

// A key id as minisign shows it: 16 upper-case hex digits of the id read as a little-endian number.
std::string KeyIdText(const TKeyId& id);

struct TPublicKey {
  TKeyId KeyId{};
  std::array<uint8_t, 32> Key{};
};

// Throws TSigningError naming source when text is no public key file.
TPublicKey ParsePublicKey(std::string_view text, const std::string& source);
std::string PublicKeyFileText(const TPublicKey& key);

// A key id with its Ed25519 secret key (libsodium's 64 bytes: seed and public key).
class TSecretKey {
 public:
  static TSecretKey Generate();
  TSecretKey(const TKeyId& id, const uint8_t* secret64);

  const TKeyId& KeyId() const { return FKeyId; }
  TPublicKey PublicKey() const;
  TEd25519Signature Sign(const uint8_t* message, size_t size) const;
  const uint8_t* Secret() const { return FSecret.Data(); }

 private:
  TKeyId FKeyId;
  TSecretBytes FSecret{64};
};

// A password no longer than this is accepted.
constexpr size_t kMaxPasswordBytes = 1024;

// The secret key file's text; with a password (not empty) the key is encrypted with scrypt at
// minisign's limits (opslimit 2^25, memlimit 1 GiB), so minisign opens it too.
std::string SecretKeyFileText(const TSecretKey& key, const TSecretBytes* password);

// A secret key file as read: whether it needs a password, and the key it holds.
class TSecretKeyFile {
 public:
  // Throws TSigningError naming source when text is no secret key file.
  TSecretKeyFile(std::string_view text, const std::string& source);
  bool Encrypted() const;
  // The key; throws TSigningError for a wrong password (or a damaged file).
  TSecretKey Open(const TSecretBytes* password) const;
  // The same key file as other, byte for byte (its salt included): a key opened from one opens
  // the other with the same password.
  bool SameAs(const TSecretKeyFile& other) const;

 private:
  std::string FSource;
  TSecretBytes FBytes;
};
