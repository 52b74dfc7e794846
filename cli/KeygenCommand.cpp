#include "KeygenCommand.h"

#include <cstdio>

#include "CommandLine.h"
#include "SigningError.h"

int KeygenCommand(const std::string& publicPath, const std::string& secretPath,
                  const TPasswordSource& password) {
  try {
    const TPublicKey key = CreateKeyPair(publicPath, secretPath, password);
    std::printf(
        "key id %s: secret key %s (keep it private%s), public key %s (give it to the launcher)\n"
        "check a signed file with: minisign -Vm <file> -p %s\n",
        KeyIdText(key.KeyId).c_str(), secretPath.c_str(),
        password.Source == TPasswordSource::None ? ", it has no password" : "", publicPath.c_str(),
        publicPath.c_str());
    return kExitSuccess;
  } catch (const TSigningError& e) {
    std::fprintf(stderr, "patchpacker: %s\n", e.what());
    return kExitFailure;
  }
}
