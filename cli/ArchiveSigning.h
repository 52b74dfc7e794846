// pack --sign: a signature (<volume>.minisig) for each volume, made once the archive is complete,
// flushed and verified, and published by the component together with the volumes, all or nothing.
#pragma once

#include <string>

#include "KeyFiles.h"
#include "MinisignKey.h"
#include "PackingJobSetup.h"

class TSevenZip;

class TArchiveSigning {
 public:
  explicit TArchiveSigning(TSecretKey key) : FKey(std::move(key)) {}
  // Has zip sign every volume it publishes; lives as long as zip uses it.
  void Attach(TSevenZip& zip);
  const TJobSigning& Hook() const { return FHook; }  // what the signing of the job did
  int Signed() const { return FHook.Signed(); }
  double Seconds() const { return FHook.Seconds(); }  // spent reading and signing the volumes
  std::string KeyId() const { return KeyIdText(FKey.KeyId()); }

 private:
  TSecretKey FKey;
  TJobSigning FHook;
};

// Loads a secret key as LoadSecretKey does. While a key is derived from its password (scrypt:
// seconds), standard error says so as minisign does, unless quiet; seconds gets the time the
// derivation took (0 for a key without password).
TSecretKey LoadSigningKey(const std::string& path, const TPasswordSource& password, bool quiet,
                          double& seconds);
