/*
 * Creates a key pair with CreateKeyPair and prints its key id, both paths and a minisign command
 * for checking a signed file, all on standard output. A TSigningError from key creation becomes
 * one prefixed line on standard error and a failure status.
 */
#include "KeygenCommand.h"

#include "CommandLine.h"
#include "SigningError.h"
#include "StandardText.h"

int KeygenCommand(const std::string& publicPath, const std::string& secretPath,
                  const TPasswordSource& password) {
  try {
    const TPublicKey key = CreateKeyPair(publicPath, secretPath, password);
    standard_text::Output("key id " + KeyIdText(key.KeyId) + ": secret key " + secretPath +
                          " (keep it private" +
                          (password.Source == TPasswordSource::None ? ", it has no password" : "") +
                          "), public key " + publicPath + " (give it to the launcher)\n" +
                          "check a signed file with: minisign -Vm <file> -p " + publicPath + "\n");
    return kExitSuccess;
  } catch (const TSigningError& e) {
    standard_text::Error(std::string("patchpacker: ") + e.what() + "\n");
    return kExitFailure;
  }
}
