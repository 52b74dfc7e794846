#include "VerifyCommand.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "CommandLine.h"
#include "KeyFiles.h"
#include "SignedFile.h"
#include "SigningError.h"
#include "SigningFiles.h"
#include "StandardText.h"

namespace {

// The volumes of a set named by its first volume (<name>.001), or the archive alone. Numbers run
// on past 999 with more digits (.1000), as the volumes are written.
std::vector<std::string> Volumes(const std::string& archive) {
  const std::string first = ".001";
  if (archive.size() <= first.size() ||
      archive.compare(archive.size() - first.size(), first.size(), first) != 0)
    return {archive};
  const std::string stem = archive.substr(0, archive.size() - first.size());
  std::vector<std::string> volumes{archive};
  for (unsigned n = 2; n != 0; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03u", n);
    if (!signing_files::PathExists(stem + suffix)) break;
    volumes.push_back(stem + suffix);
  }
  return volumes;
}

// The length a set declares for the whole archive: its start header of 32 bytes, then the end
// header's offset and size; 0 when it holds no 7z start header. The header is read across the
// volumes, however small they are.
uint64_t DeclaredLength(const std::vector<std::string>& volumes) {
  uint8_t head[32];
  size_t got = 0;
  for (size_t v = 0; v < volumes.size() && got < sizeof head; ++v) {
    signing_files::TFileReader reader(volumes[v]);
    while (got < sizeof head) {
      const size_t n = reader.Read(head + got, sizeof head - got);
      if (n == 0) break;
      got += n;
    }
  }
  static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (got < sizeof head || std::memcmp(head, kSignature, sizeof kSignature) != 0) return 0;
  auto u64 = [&](size_t at) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | head[at + size_t(k)];
    return v;
  };
  return 32 + u64(12) + u64(20);
}

}  // namespace

std::string FirstVolume(const std::string& archive) {
  return !signing_files::PathExists(archive) && signing_files::PathExists(archive + ".001") ? archive + ".001"
                                                                                            : archive;
}

int VerifyCommand(const std::string& archive, const std::string& publicKeyPath) {
  try {
    const TPublicKey key = LoadPublicKey(publicKeyPath);
    const std::string first = FirstVolume(archive);
    if (!signing_files::PathExists(first)) throw TSigningError("no archive " + archive);
    const std::vector<std::string> volumes = Volumes(first);
    for (const std::string& volume : volumes) {
      const TVerification v = VerifyFile(volume, volume + ".minisig", key);
      // A good signature of another file (an older patch served under this name) is refused too.
      if (v.Outcome != TVerifyOutcome::Good) throw TSigningError(v.Message);
      standard_text::Output(v.Message + "\ntrusted comment: " + v.Signature.TrustedComment + "\n");
    }
    // Each volume's signature holds, but only the whole set is the archive: a missing volume
    // (the last ones, or one in the middle, which ends the numbering early) shows against the
    // length the first volume declares.
    if (first.size() > 4 && first.compare(first.size() - 4, 4, ".001") == 0) {
      uint64_t total = 0;
      for (const std::string& volume : volumes) total += uint64_t(signing_files::TFileReader(volume).Size());
      const uint64_t declared = DeclaredLength(volumes);
      if (declared != total)
        throw TSigningError("the volume set " + first + " is incomplete: its " +
                            std::to_string(volumes.size()) + " volume(s) hold " + std::to_string(total) +
                            " bytes, the archive declares " + std::to_string(declared));
    }
    return kExitSuccess;
  } catch (const TSigningError& e) {
    standard_text::Error(std::string("patchpacker: ") + e.what() + "\n");
    return kExitFailure;
  }
}
