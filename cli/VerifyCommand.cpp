#include "VerifyCommand.h"

#include <cstdio>
#include <vector>

#include "CommandLine.h"
#include "KeyFiles.h"
#include "Posix.h"
#include "SignedFile.h"
#include "SigningError.h"

namespace {

// The volumes of a set named by its first volume (<name>.001), or the archive alone.
std::vector<std::string> Volumes(const std::string& archive) {
  const std::string first = ".001";
  if (archive.size() <= first.size() ||
      archive.compare(archive.size() - first.size(), first.size(), first) != 0)
    return {archive};
  const std::string stem = archive.substr(0, archive.size() - first.size());
  std::vector<std::string> volumes{archive};
  for (int n = 2; n < 1000; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    if (!posix::PathExists(stem + suffix)) break;
    volumes.push_back(stem + suffix);
  }
  return volumes;
}

}  // namespace

std::string FirstVolume(const std::string& archive) {
  return !posix::PathExists(archive) && posix::PathExists(archive + ".001") ? archive + ".001" : archive;
}

int VerifyCommand(const std::string& archive, const std::string& publicKeyPath) {
  try {
    const TPublicKey key = LoadPublicKey(publicKeyPath);
    const std::string first = FirstVolume(archive);
    if (!posix::PathExists(first)) throw TSigningError("no archive " + archive);
    for (const std::string& volume : Volumes(first)) {
      const TVerification v = VerifyFile(volume, volume + ".minisig", key);
      // A good signature of another file (an older patch served under this name) is refused too.
      if (v.Outcome != TVerifyOutcome::Good) throw TSigningError(v.Message);
      std::printf("%s\ntrusted comment: %s\n", v.Message.c_str(), v.Signature.TrustedComment.c_str());
    }
    return kExitSuccess;
  } catch (const TSigningError& e) {
    std::fprintf(stderr, "patchpacker: %s\n", e.what());
    return kExitFailure;
  }
}
