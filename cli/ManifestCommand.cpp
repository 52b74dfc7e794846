/*
 * Builds a release manifest by walking and hashing a folder, then prints it or publishes it as a
 * file, and signs it on request. With no key, WriteManifest does the whole job. With a key, the
 * key is loaded first, so that a wrong password ends the command before anything is written.
 * Signing runs only after a successful write.
 */
#include "ManifestCommand.h"

#include <cstring>

#include "ArchiveSigning.h"
#include "CommandSupport.h"
#include "ManifestSigning.h"
#include "Messages.h"
#include "OperatorTexts.h"
#include "PublishedFile.h"
#include "ReleaseManifest.h"
#include "SigningError.h"
#include "StandardText.h"

namespace {

int WriteManifest(const std::string& folder, const std::string& output, bool followOutsideLinks) {
  try {
    TRelease release = WalkRelease(ComponentPath(folder), {}, followOutsideLinks);
    HashRelease(ComponentPath(folder), release);
    const std::string text = ManifestText(release);
    if (output.empty() || output == "-") {
      standard_text::Output(text);
      return kExitSuccess;
    }
    // Published as the archive is: complete, flushed, never through a link under its name.
    const TPublishFailure failure = PublishFileBytes(ComponentPath(output), text);
    if (failure.Code != 0) {
      // failure.Code selects the message from kMessages. A non-zero failure.Error is an OS error
      // number, added through strerror.
      std::string why = std::string(kMessages[failure.Code]) + ": " + ShownPath(failure.Name);
      if (failure.Error != 0) why += ": " + std::string(std::strerror(failure.Error));
      throw TReleaseError(why);
    }
    return kExitSuccess;
  } catch (const TReleaseError& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

}  // namespace

int ManifestCommand(const std::string& folder, const std::string& output, bool followOutsideLinks,
                    const std::string& signKey, const TPasswordSource& password) {
  if (signKey.empty()) return WriteManifest(folder, output, followOutsideLinks);
  try {
    double seconds = 0;
    const TSecretKey key = LoadSigningKey(signKey, password, false, seconds);  // before any writing
    const int status = WriteManifest(folder, output, followOutsideLinks);
    // SignManifest reads the manifest back from output, so it runs only once the write has
    // succeeded. Its TSigningError is caught below.
    if (status == kExitSuccess) SignManifest(output, key);
    return status;
  } catch (const TSigningError& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}
