// Signatures in minisign's format (<file>.minisig): an untrusted comment line; the base64 of "ED",
// the key id and the Ed25519 signature of the file's BLAKE2b-512 hash (pre-hashed, so a large file
// streams); a trusted comment line; the base64 of the Ed25519 signature of the 64 signature bytes
// followed by the trusted comment's text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "MinisignKey.h"

using TFileHash = std::array<uint8_t, 64>;  // BLAKE2b-512

struct TSignature {
  std::string UntrustedComment, TrustedComment;
  TKeyId KeyId{};
  TEd25519Signature FileSignature{}, CommentSignature{};
};

// Signs a file's hash with a trusted comment (one line, no line break).
TSignature SignHash(const TSecretKey& key, const TFileHash& hash, const std::string& trustedComment);
std::string SignatureFileText(const TSignature& signature);
// Throws TSigningError naming source when text is no signature file.
TSignature ParseSignature(std::string_view text, const std::string& source);

// What a check found, each a different fault.
enum class TSignatureCheck {
  Good,
  OtherKey,               // made with another key (key ids differ)
  ChangedFile,            // the comment's signature holds, the file's does not
  ChangedTrustedComment,  // the file's signature holds, the comment's (or its signature) does not
  Damaged,                // neither holds: the signature bytes themselves were changed
};

// Checks signature against key and the file's hash; hashOfFile is called only when the key ids
// match.
template <class HashOfFile>
TSignatureCheck CheckSignature(const TSignature& signature, const TPublicKey& key, HashOfFile hashOfFile);

bool CommentSignatureHolds(const TSignature& signature, const TPublicKey& key);
bool FileSignatureHolds(const TSignature& signature, const TPublicKey& key, const TFileHash& hash);

template <class HashOfFile>
TSignatureCheck CheckSignature(const TSignature& signature, const TPublicKey& key, HashOfFile hashOfFile) {
  if (signature.KeyId != key.KeyId) return TSignatureCheck::OtherKey;
  const bool comment = CommentSignatureHolds(signature, key);
  const bool file = FileSignatureHolds(signature, key, hashOfFile());
  if (comment && file) return TSignatureCheck::Good;
  if (comment) return TSignatureCheck::ChangedFile;
  return file ? TSignatureCheck::ChangedTrustedComment : TSignatureCheck::Damaged;
}
