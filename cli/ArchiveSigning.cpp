#include "ArchiveSigning.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "SevenZip.h"
#include "SignedFile.h"
#include "SigningError.h"

void TArchiveSigning::Attach(TSevenZip& zip) {
  zip.OnCompanion = [this](TObject*, const WideString& unpublished, const WideString& published,
                           std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name = TSevenZip::PathToSystem(published);
    try {
      // The trusted comment names the file as it is published; the bytes are those about to be.
      bytes = SignFile(FKey, TSevenZip::PathToSystem(unpublished), name.substr(name.rfind('/') + 1),
                       int64_t(std::time(nullptr)));
    } catch (const TSigningError& e) {
      std::fprintf(stderr, "patchpacker: cannot sign %s: %s\n", name.c_str(), e.what());
      return false;
    }
    if (!TSevenZip::IsDigestsFileName(published)) ++FSigned;  // volumes are counted
    FSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  };
  // Digests recorded beside a previous archive stand as proof only when this key signed them.
  zip.OnTrustDigests = [this](TObject*, const WideString& name, const std::string& bytes) {
    return SignedBy(bytes, TSevenZip::PathToSystem(name), FKey.PublicKey());
  };
}
