/*
 * Reads and writes minisign's key formats with libsodium. A public key line holds a tag, key id
 * and Ed25519 key in base64. A secret key line holds a header naming the KDF and checksum, then
 * the key id, the 64-byte secret key and a BLAKE2b-256 checksum; with a password, these are XORed
 * with an scrypt stream. SecretKeyFileText builds that line, TSecretKeyFile parses its header, and
 * Open unseals the key and proves it sound.
 */
#include "MinisignKey.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "Base64.h"
#include "SigningError.h"

namespace {

constexpr char kUntrusted[] = "untrusted comment: ";
// Tag, 8-byte key id and 32-byte Ed25519 key, in the order ParsePublicKey reads them.
constexpr size_t kPublicBytes = 2 + 8 + 32;
// "Ed" KDF "B2" salt opslimit memlimit | key id, secret key, checksum
constexpr size_t kSealedOffset = 2 + 2 + 2 + 32 + 8 + 8;
// Key id, 64-byte secret key and 32-byte checksum: the part a password seals.
constexpr size_t kSealedBytes = 8 + 64 + 32;
constexpr size_t kSecretFileBytes = kSealedOffset + kSealedBytes;
// These limits are written into every new sealed key. Open reads the limits from the file instead,
// so keys with other limits still open.
constexpr uint64_t kOpsLimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr uint64_t kMemLimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;

// sodium_init returns 1 when libsodium is already initialised, which passes this check.
void EnsureSodium() {
  if (sodium_init() < 0) throw TSigningError("libsodium could not be initialised");
}

void StoreLittleEndian(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t LoadLittleEndian(const uint8_t* in) {
  uint64_t value = 0;
  // The loop starts from the last byte so that in[0] ends up lowest: bytes 01 00 00 00 00 00 00 00
  // give 1.
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

// The second line of a two-line key file whose first line is an untrusted comment.
std::string_view KeyLine(std::string_view text, const std::string& source, const char* what) {
  const size_t end = text.find('\n');
  // The text must begin with the untrusted comment prefix and contain a newline. The key line may
  // lack a newline at the end of the file.
  if (text.substr(0, sizeof kUntrusted - 1) != kUntrusted || end == std::string_view::npos)
    throw TSigningError(source + " is no " + what + " (no untrusted comment line)");
  std::string_view line = text.substr(end + 1);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The checksum minisign keeps in a secret key: BLAKE2b-256 of "Ed", key id and secret key.
void Checksum(const uint8_t* keyIdAndSecret, uint8_t out[32]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
  // keyIdAndSecret must be 72 contiguous bytes, the key id followed by the secret key, as laid out
  // in the sealed part.
  crypto_generichash_update(&state, keyIdAndSecret, 8 + 64);
  crypto_generichash_final(&state, out, 32);
  sodium_memzero(&state, sizeof state);
}

// XORs the sealed part with scrypt-salsa208-sha256 of the password.
void ApplyPassword(uint8_t* sealed, const TSecretBytes& password, const uint8_t* salt, uint64_t ops,
                   uint64_t mem) {
  TSecretBytes stream(kSealedBytes);
  // The stream spans all kSealedBytes. Applying it again with the same password, salt and limits
  // restores the bytes, so this one function both seals and opens.
  if (crypto_pwhash_scryptsalsa208sha256(stream.Data(), stream.Size(),
                                         reinterpret_cast<const char*>(password.Data()), password.Size(),
                                         salt, ops, size_t(mem)) != 0)
    throw TSigningError("cannot derive a key from the password (out of memory?)");
  for (size_t i = 0; i < kSealedBytes; ++i) sealed[i] ^= stream.Data()[i];
}

}  // namespace

std::string KeyIdText(const TKeyId& id) {
  char text[17];
  // The 8 id bytes are read little-endian and printed as 16 upper-case hex digits; the buffer
  // holds those digits and a zero.
  std::snprintf(text, sizeof text, "%016llX", (unsigned long long)LoadLittleEndian(id.data()));
  return text;
}

TPublicKey ParsePublicKey(std::string_view text, const std::string& source) {
  uint8_t bytes[kPublicBytes];
  if (!Base64Decode(KeyLine(text, source, "public key"), bytes, sizeof bytes))
    throw TSigningError(source + " is no public key (its key line is not base64 of a key)");
  if (std::memcmp(bytes, "Ed", 2) != 0)
    throw TSigningError(source + " is no Ed25519 public key (unknown algorithm)");
  TPublicKey key;
  std::memcpy(key.KeyId.data(), bytes + 2, 8);
  std::memcpy(key.Key.data(), bytes + 10, 32);
  return key;
}

std::string PublicKeyFileText(const TPublicKey& key) {
  uint8_t bytes[kPublicBytes];
  std::memcpy(bytes, "Ed", 2);
  std::memcpy(bytes + 2, key.KeyId.data(), 8);
  std::memcpy(bytes + 10, key.Key.data(), 32);
  return std::string(kUntrusted) + "minisign public key " + KeyIdText(key.KeyId) + "\n" +
         Base64Encode(bytes, sizeof bytes) + "\n";
}

TSecretKey TSecretKey::Generate() {
  EnsureSodium();
  TKeyId id;
  randombytes_buf(id.data(), id.size());
  // The public half is discarded because PublicKey derives it again from the secret key's tail.
  TSecretBytes secret(64);
  uint8_t publicKey[32];
  crypto_sign_keypair(publicKey, secret.Data());
  return TSecretKey(id, secret.Data());
}

TSecretKey::TSecretKey(const TKeyId& id, const uint8_t* secret64) : FKeyId(id) {
  std::memcpy(FSecret.Data(), secret64, 64);
}

TPublicKey TSecretKey::PublicKey() const {
  TPublicKey key;
  key.KeyId = FKeyId;
  crypto_sign_ed25519_sk_to_pk(key.Key.data(), FSecret.Data());
  return key;
}

TEd25519Signature TSecretKey::Sign(const uint8_t* message, size_t size) const {
  TEd25519Signature signature;
  crypto_sign_detached(signature.data(), nullptr, message, size, FSecret.Data());
  return signature;
}

std::string SecretKeyFileText(const TSecretKey& key, const TSecretBytes* password) {
  EnsureSodium();
  // A null or empty password writes the key unsealed, with the KDF tag, salt and limits left zero.
  const bool encrypted = password != nullptr && password->Size() > 0;
  TSecretBytes bytes(kSecretFileBytes);
  uint8_t* p = bytes.Data();  // zero-filled: no KDF means zero salt and limits, as minisign writes
  std::memcpy(p, "Ed", 2);
  std::memcpy(p + 2, encrypted ? "Sc" : "\0\0", 2);
  std::memcpy(p + 4, "B2", 2);
  uint8_t* sealed = p + kSealedOffset;
  std::memcpy(sealed, key.KeyId().data(), 8);
  std::memcpy(sealed + 8, key.Secret(), 64);
  // The checksum is computed before sealing, so it covers the plain id and key and is then sealed
  // along with them.
  Checksum(sealed, sealed + 72);
  if (encrypted) {
    // The salt fills bytes 6 to 37, and the limits go at 38 and 46, where Open reads them back.
    randombytes_buf(p + 6, 32);
    StoreLittleEndian(p + 38, kOpsLimit);
    StoreLittleEndian(p + 46, kMemLimit);
    ApplyPassword(sealed, *password, p + 6, kOpsLimit, kMemLimit);
  }
  std::string line = Base64Encode(bytes.Data(), bytes.Size());
  std::string text;
  // sizeof kUntrusted, 32 and 1 exceed the 19 + 30 + 1 bytes appended around line, so no append
  // reallocates.
  text.reserve(sizeof kUntrusted + 32 + line.size() + 1);  // one buffer: no stale copy of the key
  text += kUntrusted;
  text += "minisign encrypted secret key\n";
  text += line;
  text += '\n';
  // The returned text is the caller's to wipe, as CreateKeyPair does with TWipedText.
  sodium_memzero(line.data(), line.size());
  return text;
}

TSecretKeyFile::TSecretKeyFile(std::string_view text, const std::string& source)
    : FSource(source), FBytes(kSecretFileBytes) {
  if (!Base64Decode(KeyLine(text, source, "secret key"), FBytes.Data(), FBytes.Size()))
    throw TSigningError(source + " is no secret key (its key line is not base64 of a secret key)");
  const uint8_t* p = FBytes.Data();
  if (std::memcmp(p, "Ed", 2) != 0) throw TSigningError(source + " is no Ed25519 secret key");
  if (std::memcmp(p + 2, "Sc", 2) != 0 && std::memcmp(p + 2, "\0\0", 2) != 0)
    throw TSigningError(source + ": unknown key derivation of the secret key");
  if (std::memcmp(p + 4, "B2", 2) != 0) throw TSigningError(source + ": unknown checksum of the secret key");
}

bool TSecretKeyFile::Encrypted() const {
  return std::memcmp(FBytes.Data() + 2, "Sc", 2) == 0;
}

bool TSecretKeyFile::SameAs(const TSecretKeyFile& other) const {
  // Compares the whole decoded file, including the salt, so one key sealed twice under different
  // salts does not count as the same.
  return FBytes.Size() == other.FBytes.Size() &&
         sodium_memcmp(FBytes.Data(), other.FBytes.Data(), FBytes.Size()) == 0;
}

TSecretKey TSecretKeyFile::Open(const TSecretBytes* password) const {
  EnsureSodium();
  TSecretBytes sealed(kSealedBytes);
  std::memcpy(sealed.Data(), FBytes.Data() + kSealedOffset, kSealedBytes);
  if (Encrypted()) {
    if (password == nullptr) throw TSigningError(FSource + " needs a password");
    const uint8_t* p = FBytes.Data();
    const uint64_t ops = LoadLittleEndian(p + 38), mem = LoadLittleEndian(p + 46);
    // mem reaches scrypt as a size_t; on a 32-bit build a larger limit would be cut short.
    if (mem > SIZE_MAX) throw TSigningError(FSource + ": the key's memory limit is beyond this machine");
    ApplyPassword(sealed.Data(), *password, p + 6, ops, mem);
  }
  // minisign leaves the checksum of a key without password zero and does not check it; ours
  // carries one, and a damaged key is told from a good one where there is one.
  const bool checked = Encrypted() || !sodium_is_zero(sealed.Data() + 72, 32);
  uint8_t checksum[32];
  Checksum(sealed.Data(), checksum);
  if (checked && sodium_memcmp(checksum, sealed.Data() + 72, 32) != 0)
    throw TSigningError(Encrypted() ? "wrong password for " + FSource
                                    : FSource + " is damaged (its checksum does not match)");
  // Without a checksum the key holds its own proof: an Ed25519 secret key is its seed followed by
  // the public key the seed makes, so a changed bit in either half shows before anything is signed
  // with a key no player's public key would accept.
  uint8_t derived[32];
  TSecretBytes expanded(64);
  // The seed is the secret key's first 32 bytes. Regenerating from it must reproduce the public
  // half stored at bytes 40 to 71 of sealed.
  if (crypto_sign_seed_keypair(derived, expanded.Data(), sealed.Data() + 8) != 0 ||
      sodium_memcmp(derived, sealed.Data() + 8 + 32, 32) != 0)
    throw TSigningError(Encrypted()
                            ? "wrong password for " + FSource
                            : FSource + " is damaged (its public half is not the one its seed makes)");
  TKeyId id;
  std::memcpy(id.data(), sealed.Data(), 8);
  return TSecretKey(id, sealed.Data() + 8);
}
