#include "ManifestCommand.h"

#include <cstdio>
#include <cstring>

#include "CommandSupport.h"
#include "ManifestSigning.h"
#include "Messages.h"
#include "OperatorTexts.h"
#include "PublishedFile.h"
#include "ReleaseManifest.h"
#include "SigningError.h"

namespace {

int WriteManifest(const QString& folder, const QString& output, bool followOutsideLinks) {
  try {
    TRelease release = WalkRelease(ComponentPath(folder), {}, followOutsideLinks);
    HashRelease(ComponentPath(folder), release);
    const std::string text = ManifestText(release);
    if (output.isEmpty() || output == QStringLiteral("-")) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return kExitSuccess;
    }
    // Published as the archive is: complete, flushed, never through a link under its name.
    const TPublishFailure failure = PublishFileBytes(ComponentPath(output), text);
    if (failure.Code != 0) {
      std::string why = std::string(kMessages[failure.Code]) + ": " + ShownPath(failure.Name).toStdString();
      if (failure.Error != 0) why += ": " + std::string(std::strerror(failure.Error));
      throw TReleaseError(why);
    }
    return kExitSuccess;
  } catch (const TReleaseError& e) {
    PrintError(QString::fromStdString(e.what()));
    return kExitFailure;
  }
}

}  // namespace

int ManifestCommand(const QString& folder, const QString& output, bool followOutsideLinks,
                    const QString& signKey, const TPasswordSource& password) {
  if (signKey.isEmpty()) return WriteManifest(folder, output, followOutsideLinks);
  try {
    const TSecretKey key = LoadSecretKey(signKey.toStdString(), password);  // before any writing
    const int status = WriteManifest(folder, output, followOutsideLinks);
    if (status == kExitSuccess) SignManifest(output.toStdString(), key);
    return status;
  } catch (const TSigningError& e) {
    PrintError(QString::fromStdString(e.what()));
    return kExitFailure;
  }
}
