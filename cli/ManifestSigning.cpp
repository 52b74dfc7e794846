/*
 * Signs a manifest file into a companion file named after it plus ".minisig". It also checks given
 * manifest bytes against that companion with a public key. Both operations report failure by
 * throwing TSigningError.
 */
#include "ManifestSigning.h"

#include <ctime>

#include "KeyFiles.h"
#include "Posix.h"
#include "SignedFile.h"
#include "SigningError.h"

namespace {

std::string NameOf(const std::string& path) {
  // With no slash, rfind returns npos and npos + 1 wraps to 0, so the whole path becomes the name;
  // "a/b.txt" gives "b.txt".
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

void SignManifest(const std::string& path, const TSecretKey& key) {
  const std::optional<std::string> bytes = posix::ReadWholeFile(path);
  if (!bytes) throw TSigningError("no manifest " + path + " to sign");
  posix::ReplaceFile(path + ".minisig", SignBytes(key, *bytes, NameOf(path), int64_t(std::time(nullptr))));
}

void CheckManifestSignature(std::string_view bytes, const std::string& path,
                            const std::string& publicKeyPath) {
  const TVerification v = VerifyBytes(bytes, path, path + ".minisig", LoadPublicKey(publicKeyPath));
  if (v.Outcome != TVerifyOutcome::Good) throw TSigningError("manifest refused: " + v.Message);
}
