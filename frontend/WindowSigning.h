// Signing in the window: the secret key its settings name is read before each job. A key with a
// password is derived from it once per run (scrypt takes seconds), on a thread of its own while
// the window goes on taking input, and kept in memory only (wiped when the window goes); the
// component then signs each volume it publishes (<volume>.minisig) with that key.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KeyFault.h"
#include "MinisignKey.h"
#include "PackingJobSetup.h"
#include "PasswordBoxTexts.h"
#include "SecretBytes.h"

class TSevenZip;

// What kept a key file that could not be read as a secret key from being read: the file itself
// (Unreadable), whose it is (Foreign) and who else may use it (Exposed), or its content (Damaged).
TKeyFault KeyFileFault(const std::string& keyFile);
// The user a key file belongs to when that is not the user signing; empty otherwise.
std::string KeyFileOwner(const std::string& keyFile);

// Asks the operator for the password of keyFile into password; false when declined.
using TAskPassword = std::function<bool(const std::string& keyFile, TSecretBytes& password)>;

// While a key is derived: called when the derivation starts (first true) and then about every
// 20 ms until it ends (false); it takes the window's input and returns false when the operator
// cancelled.
using TWhileDeriving = std::function<bool(bool starting)>;

// A key derived from its password on a thread of its own.
struct TKeyDerivation;

class TWindowSigning {
 public:
  TWindowSigning();
  ~TWindowSigning();
  TWindowSigning(const TWindowSigning&) = delete;
  TWindowSigning& operator=(const TWindowSigning&) = delete;

  // Opens keyFile for the next job. A key with a password is derived once per run for that file:
  // the password is asked only when no key of this file was derived (or is being derived) this
  // run. While it is derived, whileDeriving takes the window's input; a cancel leaves the
  // derivation running for the next job. detail gets the reason in English for a report.
  TKeyFault Open(const std::string& keyFile, const TAskPassword& ask, const TWhileDeriving& whileDeriving,
                 std::string& detail);
  // Has zip sign every volume it publishes with the opened key, until Detach.
  void Attach(TSevenZip& zip);
  // Detaches from zip and forgets the opened key (a key derived from a password stays for the run).
  void Detach(TSevenZip& zip);

  const TJobSigning& Hook() const { return FHook; }               // what the last job's signing did
  int Signed() const { return FHook.Signed(); }                   // volumes signed by the last job
  const std::string& Failure() const { return FHook.Failure(); }  // why the last job's signing failed
  const std::string& KeyId() const { return FKeyId; }  // the last opened key's id, as minisign shows it

 private:
  std::optional<TSecretKey> FKey;       // a key without password, for the job
  const TSecretKey* FJobKey = nullptr;  // the key the job signs with: FKey, or the derived one
  std::string FKeyId;
  // The key file with a password whose key this run derived (or derives now), with its key.
  std::shared_ptr<TKeyDerivation> FDerivation;
  TJobSigning FHook;
};
