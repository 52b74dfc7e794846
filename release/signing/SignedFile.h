// A file and its signature file (<file>.minisig): making the signature of a file about to be
// published, and verifying a file against its signature with distinct verdicts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "MinisignKey.h"
#include "MinisignSignature.h"

// The suffix of a file's signature, as the component is told to publish it beside the archive.
inline constexpr char16_t kSignatureSuffix[] = u".minisig";

// The signature file's text for the file at path, to be published as publishedName. Its trusted
// comment names the file, its size, its SHA-256 and the time of signing (Unix seconds):
// "timestamp:<t>\tfile:<name>\tsize:<bytes>\tsha256:<hex>".
std::string SignFile(const TSecretKey& key, const std::string& path, const std::string& publishedName,
                     int64_t unixTime);
// The same for bytes held in memory (a manifest about to be written).
std::string SignBytes(const TSecretKey& key, std::string_view bytes, const std::string& publishedName,
                      int64_t unixTime);

// The value of a "key:value" field of a trusted comment (fields are separated by tabs), or
// nullopt when it has none.
std::optional<std::string> TrustedCommentField(const std::string& comment, const std::string& key);

enum class TVerifyOutcome {
  Good,
  NoSignature,       // no signature file
  DamagedSignature,  // not a signature file, or its signature bytes were changed
  OtherKey,          // made with another key
  ChangedFile,       // the file is not the one signed
  ChangedTrustedComment,
  OtherName,  // a good signature of a file signed under another name, or under none
};

struct TVerification {
  TVerifyOutcome Outcome;
  std::string Message;  // what was found, naming the files and key ids
  TSignature Signature;
};

// Verifies the file at path against signaturePath with key; the file is read only when the key
// ids match. A good signature counts only when its trusted comment names the file as path's last
// part ("file:<name>").
TVerification VerifyFile(const std::string& path, const std::string& signaturePath, const TPublicKey& key);
// The same for bytes already read (a manifest that is then used as verified), named by name.
TVerification VerifyBytes(std::string_view bytes, const std::string& name, const std::string& signaturePath,
                          const TPublicKey& key);

// Whether bytes read from the file at path are signed by key in <path>.minisig (the digests that
// a signed pack recorded beside its archive, before a later pack trusts them).
bool SignedBy(std::string_view bytes, const std::string& path, const TPublicKey& key);
