// Key files on disk: making a key pair, and loading a public or secret key, with the password
// taken from the terminal or a file and never from the command line.
#pragma once

#include <functional>
#include <string>

#include "MinisignKey.h"

struct TPasswordSource {
  enum Kind { Terminal, File, None } Source = Terminal;
  std::string Path;  // the password file, for File
};

// Creates the secret key file (mode 0600, never overwriting or following a link) and the public
// key file; neither is left when one cannot be made. A terminal password is asked twice.
TPublicKey CreateKeyPair(const std::string& publicPath, const std::string& secretPath,
                         const TPasswordSource& password);
TPublicKey LoadPublicKey(const std::string& path);
// Reads a secret key file, refusing one that others may read; its password is the caller's to ask.
TSecretKeyFile ReadSecretKeyFile(const std::string& path);
// Refuses a key file that others may read; asks for the password only when the key has one.
// deriving, when given, is called once the password is in, just before the key is derived from it
// (scrypt: seconds).
TSecretKey LoadSecretKey(const std::string& path, const TPasswordSource& password,
                         const std::function<void()>& deriving = nullptr);
