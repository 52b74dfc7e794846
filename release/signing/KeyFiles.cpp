/*
 * Moves keys between files on disk and memory. CreateKeyPair generates a key, seals its secret
 * half under an optional password and writes both files. LoadPublicKey and LoadSecretKey read and
 * parse them. ReadPassword takes passwords from a file or the terminal and refuses an empty one.
 * TWipedText zeroes secret key text once it has been written or parsed.
 */
#include "KeyFiles.h"

#include <sodium.h>

#include "SigningError.h"
#include "SigningFiles.h"

namespace {

// Wipes a string that held a secret key's text when the scope ends, however it ends.
class TWipedText {
 public:
  explicit TWipedText(std::string& text) : FText(text) {}
  // The guard zeroes the string's current bytes through the reference. The string must therefore
  // be declared before the guard, so that it outlives it.
  ~TWipedText() { sodium_memzero(FText.data(), FText.size()); }
  TWipedText(const TWipedText&) = delete;
  TWipedText& operator=(const TWipedText&) = delete;

 private:
  std::string& FText;
};

TSecretBytes ReadPassword(const TPasswordSource& source, const std::string& prompt) {
  TSecretBytes password = source.Source == TPasswordSource::File
                              ? signing_files::ReadPasswordFile(source.Path, kMaxPasswordBytes)
                              : signing_files::ReadPasswordFromTerminal(prompt, kMaxPasswordBytes);
  // SecretKeyFileText treats an empty password as none and would write the key unsealed, so an
  // empty password is refused here.
  if (password.Size() == 0) throw TSigningError("the password is empty");
  return password;
}

}  // namespace

TPublicKey CreateKeyPair(const std::string& publicPath, const std::string& secretPath,
                         const TPasswordSource& source) {
  // Both paths are checked before a key is generated or a password asked, so an existing file
  // fails before any work is done.
  for (const std::string& path : {publicPath, secretPath})
    if (signing_files::PathExists(path)) throw TSigningError(path + " exists; it is not overwritten");
  const TSecretKey key = TSecretKey::Generate();
  TSecretBytes password;
  if (source.Source != TPasswordSource::None) {
    password = ReadPassword(source, "Password for the new secret key: ");
    if (source.Source == TPasswordSource::Terminal) {
      const TSecretBytes again = ReadPassword(source, "The password again: ");
      // Sizes are compared first because sodium_memcmp reads again.Size() bytes of both buffers,
      // and it compares them in constant time.
      if (again.Size() != password.Size() || sodium_memcmp(again.Data(), password.Data(), again.Size()) != 0)
        throw TSigningError("the two passwords differ; no key was made");
    }
  }
  {
    // The scope zeroes the secret key text as soon as the file is created, or when creating it
    // throws.
    std::string secretText = SecretKeyFileText(key, &password);
    const TWipedText wiped(secretText);
    signing_files::CreateNewFile(secretPath, secretText, 0600);
  }
  const TPublicKey publicKey = key.PublicKey();
  try {
    signing_files::CreateNewFile(publicPath, PublicKeyFileText(publicKey), 0644);
  } catch (...) {
    // The secret file was made first. Removing it keeps a failed public file from leaving a lone
    // secret key behind.
    signing_files::RemoveFile(secretPath);
    throw;
  }
  return publicKey;
}

TPublicKey LoadPublicKey(const std::string& path) {
  const std::optional<std::string> text = signing_files::ReadWholeFile(path, signing_files::kMaxKeyFileBytes);
  if (!text) throw TSigningError("no public key file " + path);
  return ParsePublicKey(*text, path);
}

TSecretKeyFile ReadSecretKeyFile(const std::string& path) {
  std::string text = signing_files::ReadPrivateFile(path);
  const TWipedText wiped(text);
  return TSecretKeyFile(text, path);
}

TSecretKey LoadSecretKey(const std::string& path, const TPasswordSource& source,
                         const std::function<void()>& deriving) {
  const TSecretKeyFile file = ReadSecretKeyFile(path);
  // A key without a password opens without asking, whatever the source says.
  if (!file.Encrypted()) return file.Open(nullptr);
  if (source.Source == TPasswordSource::None)
    throw TSigningError(path +
                        " is protected by a password; give it on the terminal or with --password-file");
  const TSecretBytes password = ReadPassword(source, "Password for " + path + ": ");
  if (deriving) deriving();
  return file.Open(&password);
}
