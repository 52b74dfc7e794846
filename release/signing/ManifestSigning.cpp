/*
 * Signs a manifest by reading it whole and publishing its signature beside it as path.minisig. It
 * also checks a manifest's bytes against that signature with a public key loaded from its file.
 */
#include "ManifestSigning.h"

#include <ctime>

#include "KeyFiles.h"
#include "Messages.h"
#include "NativeNames.h"
#include "PublishedFile.h"
#include "ReleaseManifest.h"
#include "SevenZip.h"
#include "SignedFile.h"
#include "SigningError.h"
#include "SigningFiles.h"

void SignManifest(const std::string& path, const TSecretKey& key) {
  const std::optional<std::string> bytes = signing_files::ReadWholeFile(path, kMaxManifestBytes);
  if (!bytes) throw TSigningError("no manifest " + path + " to sign");
  // Published as the manifest and the archive are: a hidden file created anew, flushed, renamed.
  const std::string signature = path + ".minisig";
  // SignBytes is given the bytes read here, the manifest's bare file name and the current time in
  // seconds.
  const TPublishFailure failure =
      PublishFileBytes(TSevenZip::PathFromSystem(signature),
                       SignBytes(key, *bytes, platform::FileNameOf(path), int64_t(std::time(nullptr))));
  // A nonzero Code indexes kMessages for the text. A nonzero system error is appended after the
  // signature's path.
  if (failure.Code != 0)
    throw TSigningError(
        std::string(kMessages[failure.Code]) + ": " + signature +
        (failure.Error != 0 ? ": " + TSevenZip::SystemErrorText(uint32_t(failure.Error)) : ""));
}

void CheckManifestSignature(std::string_view bytes, const std::string& path,
                            const std::string& publicKeyPath) {
  const TVerification v = VerifyBytes(bytes, path, path + ".minisig", LoadPublicKey(publicKeyPath));
  // Every outcome other than Good is a refusal, and the refusal carries the verifier's message.
  if (v.Outcome != TVerifyOutcome::Good) throw TSigningError("manifest refused: " + v.Message);
}
