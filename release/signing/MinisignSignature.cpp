/*
 * Makes, writes, reads and checks minisign signatures of a file's hash. SignHash signs the hash,
 * then signs that file signature followed by the trusted comment, which ties the comment to this
 * one file signature. SignatureFileText lays the result out as four lines, and ParseSignature
 * reads them back into the same TSignature. CommentSignatureHolds and FileSignatureHolds each
 * verify one of the two signatures with libsodium's detached Ed25519 check, and CheckSignature
 * combines their results.
 */
#include "MinisignSignature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "Base64.h"
#include "SigningError.h"

namespace {

constexpr char kUntrusted[] = "untrusted comment: ";
constexpr char kTrusted[] = "trusted comment: ";
// 74 bytes: two algorithm letters, the 8-byte key id and the 64-byte Ed25519 signature, in that
// order, as both the writer and the parser lay them out.
constexpr size_t kSignatureLineBytes = 2 + 8 + 64;

// The signature bytes followed by the trusted comment: what the comment's signature covers.
std::vector<uint8_t> CommentMessage(const TSignature& s) {
  // The file signature must be set before this is built: SignHash signs the hash first, so the
  // comment signature covers the final file signature.
  std::vector<uint8_t> message(s.FileSignature.begin(), s.FileSignature.end());
  message.insert(message.end(), s.TrustedComment.begin(), s.TrustedComment.end());
  return message;
}

}  // namespace

TSignature SignHash(const TSecretKey& key, const TFileHash& hash, const std::string& trustedComment) {
  // A line break would carry the comment onto another line of the file, and ParseSignature would
  // then count more than four lines.
  if (trustedComment.find_first_of("\r\n") != std::string::npos)
    throw TSigningError("a trusted comment must be one line");
  TSignature s;
  s.UntrustedComment = "signature from minisign secret key";
  s.TrustedComment = trustedComment;
  s.KeyId = key.KeyId();
  // Signs the 64-byte hash, not the file's bytes: the pre-hashed form marked "ED".
  s.FileSignature = key.Sign(hash.data(), hash.size());
  const std::vector<uint8_t> message = CommentMessage(s);
  s.CommentSignature = key.Sign(message.data(), message.size());
  return s;
}

std::string SignatureFileText(const TSignature& s) {
  uint8_t line[kSignatureLineBytes];
  std::memcpy(line, "ED", 2);
  std::memcpy(line + 2, s.KeyId.data(), 8);
  std::memcpy(line + 10, s.FileSignature.data(), 64);
  return std::string(kUntrusted) + s.UntrustedComment + "\n" + Base64Encode(line, sizeof line) + "\n" +
         kTrusted + s.TrustedComment + "\n" +
         Base64Encode(s.CommentSignature.data(), s.CommentSignature.size()) + "\n";
}

TSignature ParseSignature(std::string_view text, const std::string& source) {
  std::vector<std::string_view> lines;
  // Splits on '\n' and drops a trailing '\r', so CRLF files parse too. "a\nb\nc\nd\n" gives 4
  // lines, since the loop stops once text is empty, but a second final newline adds an empty fifth
  // line.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  auto damaged = [&](const std::string& why) { return TSigningError(source + " is damaged: " + why); };
  if (lines.size() != 4)
    throw damaged("a signature file has 4 lines, it has " + std::to_string(lines.size()));
  if (lines[0].substr(0, sizeof kUntrusted - 1) != kUntrusted) throw damaged("no untrusted comment line");
  if (lines[2].substr(0, sizeof kTrusted - 1) != kTrusted) throw damaged("no trusted comment line");
  uint8_t line[kSignatureLineBytes];
  if (!Base64Decode(lines[1], line, sizeof line))
    throw damaged("the signature line is not base64 of a signature");
  // The legacy "Ed" is tested before the general check, so it gets its own message instead of
  // "unknown signature algorithm".
  if (std::memcmp(line, "Ed", 2) == 0)
    throw TSigningError(source +
                        " is a legacy signature of the whole file (not pre-hashed), which is not accepted");
  if (std::memcmp(line, "ED", 2) != 0) throw damaged("unknown signature algorithm");
  TSignature s;
  s.UntrustedComment = lines[0].substr(sizeof kUntrusted - 1);
  s.TrustedComment = lines[2].substr(sizeof kTrusted - 1);
  std::memcpy(s.KeyId.data(), line + 2, 8);
  std::memcpy(s.FileSignature.data(), line + 10, 64);
  if (!Base64Decode(lines[3], s.CommentSignature.data(), s.CommentSignature.size()))
    throw damaged("the trusted comment's signature line is not base64 of a signature");
  return s;
}

// The message is rebuilt from the parsed fields, so a changed trusted comment or file signature
// makes this check fail.
bool CommentSignatureHolds(const TSignature& s, const TPublicKey& key) {
  const std::vector<uint8_t> message = CommentMessage(s);
  return crypto_sign_verify_detached(s.CommentSignature.data(), message.data(), message.size(),
                                     key.Key.data()) == 0;
}

bool FileSignatureHolds(const TSignature& s, const TPublicKey& key, const TFileHash& hash) {
  return crypto_sign_verify_detached(s.FileSignature.data(), hash.data(), hash.size(), key.Key.data()) == 0;
}
