/*
 * Signs the volumes that TSevenZip publishes with a held secret key, and reports each signing
 * failure on standard error. It also loads that key while timing and announcing any password
 * derivation.
 */
#include "ArchiveSigning.h"

#include <chrono>

#include "StandardText.h"

void TArchiveSigning::Attach(TSevenZip& zip) {
  FHook.Attach(zip, FKey, [](const std::string& name, const std::string& reason) {
    standard_text::Error("patchpacker: cannot sign " + name + ": " + reason + "\n");
  });
}

TSecretKey LoadSigningKey(const std::string& path, const TPasswordSource& password, bool quiet,
                          double& seconds) {
  using Clock = std::chrono::steady_clock;
  seconds = 0;
  bool deriving = false;
  Clock::time_point start;
  try {
    // The callback fires only when a derivation starts, so a key without password leaves deriving
    // false and seconds at 0.
    TSecretKey key = LoadSecretKey(path, password, [&] {
      deriving = true;
      start = Clock::now();
      if (!quiet) standard_text::Error("Deriving a key from the password and decrypting the secret key... ");
    });
    if (deriving) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!quiet) standard_text::Error("done\n");
    }
    return key;
  } catch (...) {
    if (deriving && !quiet) standard_text::Error("\n");  // the reason on a line of its own
    throw;
  }
}
