/*
 * Signs files or in-memory bytes with a trusted comment that names the file, its size, its SHA-256
 * and the signing time, and turns a check into a TVerification. VerifyFile and VerifyBytes differ
 * only in how the BLAKE2b hash is made; they pass that hashing to Verify as a function, so the
 * file is hashed only when the key ids match. Verify reads and parses the signature file, maps
 * CheckSignature's result to an outcome and a message, and a good signature can still become
 * OtherName in CheckSignedName.
 */
#include "SignedFile.h"

#include <sodium.h>

#include <functional>

#include "FileDigest.h"
#include "NativeNames.h"
#include "SigningError.h"
#include "SigningFiles.h"

namespace {

std::string TrustedComment(const std::string& name, int64_t size, const std::array<uint8_t, 32>& sha256,
                           int64_t unixTime) {
  // Fields are tab-separated so that TrustedCommentField can find them. Example: name "a.zip",
  // size 10, time 100 gives "timestamp:100\tfile:a.zip\tsize:10\tsha256:" followed by the hex of
  // the SHA-256.
  return "timestamp:" + std::to_string(unixTime) + "\tfile:" + name + "\tsize:" + std::to_string(size) +
         "\tsha256:" + HexText(sha256.data(), sha256.size());
}

// A good signature holds only for the name it was made for: the trusted comment's "file:" field,
// which every signature this tool makes carries (and minisign's own too). Without it, a signature
// of an older patch, or of any file the key ever signed, would pass for the file under any name.
void CheckSignedName(const std::string& path, const std::string& signaturePath, TVerification& v) {
  // For VerifyFile, path is the whole path, so only its last part is compared with the signed
  // name.
  const std::string name = platform::FileNameOf(path);
  const std::optional<std::string> signedName = TrustedCommentField(v.Signature.TrustedComment, "file");
  if (!signedName) {
    v.Outcome = TVerifyOutcome::OtherName;
    v.Message = "the trusted comment of " + signaturePath +
                " names no file (no file: field), so it cannot be the signature of " + name + "; refused";
  } else if (*signedName != name) {
    v.Outcome = TVerifyOutcome::OtherName;
    v.Message = path + " holds a file signed as " + *signedName + ", not as " + name;
  }
}

TVerification Verify(const std::string& name, const std::string& signaturePath, const TPublicKey& key,
                     const std::function<TFileHash()>& hash) {
  // Starts as Good with an empty message; only the paths below change either.
  TVerification v{TVerifyOutcome::Good, {}, {}};
  const std::optional<std::string> text =
      signing_files::ReadWholeFile(signaturePath, signing_files::kMaxSignatureFileBytes);
  // A missing signature file is its own outcome; any other read failure is thrown by ReadWholeFile
  // and leaves this function.
  if (!text) return {TVerifyOutcome::NoSignature, "no signature file " + signaturePath + " for " + name, {}};
  try {
    v.Signature = ParseSignature(*text, signaturePath);
  } catch (const TSigningError& e) {
    return {TVerifyOutcome::DamagedSignature, e.what(), {}};
  }
  // CheckSignature calls hash only after the key ids match, so an OtherKey result never reads the
  // file.
  switch (CheckSignature(v.Signature, key, hash)) {
    case TSignatureCheck::Good:
      v.Message = name + ": signature good, key id " + KeyIdText(key.KeyId);
      // The good message is set first; CheckSignedName replaces both the outcome and the message
      // when the name does not match.
      CheckSignedName(name, signaturePath, v);
      break;
    case TSignatureCheck::OtherKey:
      v.Outcome = TVerifyOutcome::OtherKey;
      v.Message = name + " was signed with another key: key id " + KeyIdText(v.Signature.KeyId) +
                  ", the public key's is " + KeyIdText(key.KeyId);
      break;
    case TSignatureCheck::ChangedFile:
      v.Outcome = TVerifyOutcome::ChangedFile;
      v.Message = name + " was changed since it was signed (its signature does not match it)";
      break;
    case TSignatureCheck::ChangedTrustedComment:
      v.Outcome = TVerifyOutcome::ChangedTrustedComment;
      v.Message = "the trusted comment of " + signaturePath + " was changed since it was signed";
      break;
    case TSignatureCheck::Damaged:
      v.Outcome = TVerifyOutcome::DamagedSignature;
      v.Message = signaturePath + " is damaged: its signature bytes were changed";
      break;
  }
  return v;
}

}  // namespace

std::string SignFile(const TSecretKey& key, const std::string& path, const std::string& publishedName,
                     int64_t unixTime) {
  // One pass gives both digests: the signature covers the BLAKE2b, and the trusted comment records
  // the size and SHA-256.
  const TFileDigest digest = DigestFile(path, true);
  return SignatureFileText(
      SignHash(key, digest.Blake2b, TrustedComment(publishedName, digest.Size, digest.Sha256, unixTime)));
}

std::string SignBytes(const TSecretKey& key, std::string_view bytes, const std::string& publishedName,
                      int64_t unixTime) {
  std::array<uint8_t, 32> sha256;
  // The SHA-256 only goes into the trusted comment; what is signed is the BLAKE2b hash.
  crypto_hash_sha256(sha256.data(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return SignatureFileText(SignHash(key, Blake2bOf(bytes),
                                    TrustedComment(publishedName, int64_t(bytes.size()), sha256, unixTime)));
}

TVerification VerifyFile(const std::string& path, const std::string& signaturePath, const TPublicKey& key) {
  return Verify(path, signaturePath, key, [&] { return DigestFile(path, false).Blake2b; });
}

TVerification VerifyBytes(std::string_view bytes, const std::string& name, const std::string& signaturePath,
                          const TPublicKey& key) {
  return Verify(name, signaturePath, key, [&] { return Blake2bOf(bytes); });
}

bool SignedBy(std::string_view bytes, const std::string& path, const TPublicKey& key) {
  try {
    // The name checked against the trusted comment is path's last part. Any std::exception, such
    // as a read failure on the signature file, counts as not signed.
    return VerifyBytes(bytes, path, path + ".minisig", key).Outcome == TVerifyOutcome::Good;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> TrustedCommentField(const std::string& comment, const std::string& key) {
  const std::string prefix = key + ":";
  // Using start <= size lets an empty last field be examined, and the first field that carries the
  // prefix wins. Example: key "file" in "timestamp:5\tfile:a.zip": the first field fails, start
  // becomes 12, and "a.zip" is returned.
  for (size_t start = 0; start <= comment.size();) {
    size_t end = comment.find('\t', start);
    if (end == std::string::npos) end = comment.size();
    // The length test makes sure the whole prefix lies inside this field rather than running past
    // its tab.
    if (comment.compare(start, prefix.size(), prefix) == 0 && end - start >= prefix.size())
      return comment.substr(start + prefix.size(), end - start - prefix.size());
    // After the last field end equals size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return std::nullopt;
}
