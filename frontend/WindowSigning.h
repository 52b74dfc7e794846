// Signing in the window: the secret key its settings name is opened before each job, with its
// password asked once per run and kept in memory only (wiped when the window goes); the component
// then signs each volume it publishes (<volume>.minisig) with that key.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "MinisignKey.h"
#include "PackingJobSetup.h"
#include "PasswordBoxTexts.h"
#include "SecretBytes.h"

class TSevenZip;

// Why the key could not be opened for a job.
enum class TKeyFault {
  None,
  Unreadable,     // missing, or not readable by this user
  Exposed,        // other users may read or write it
  Foreign,        // it belongs to another user
  Damaged,        // no secret key file
  WrongPassword,  // or a key damaged in its encrypted part, which cannot be told apart
  NoPassword,     // the operator declined to give one
};

// What kept a key file that could not be read as a secret key from being read: the file itself
// (Unreadable), whose it is (Foreign) and who else may use it (Exposed), or its content (Damaged).
TKeyFault KeyFileFault(const std::string& keyFile);
// The user a key file belongs to when that is not the user signing; empty otherwise.
std::string KeyFileOwner(const std::string& keyFile);

// Asks the operator for the password of keyFile into password; false when declined.
using TAskPassword = std::function<bool(const std::string& keyFile, TSecretBytes& password)>;

class TWindowSigning {
 public:
  // Opens keyFile for the next job; the password is asked only when the key has one and none was
  // given this run for this file. detail gets the reason in English for a report.
  TKeyFault Open(const std::string& keyFile, const TAskPassword& ask, std::string& detail);
  // Has zip sign every volume it publishes with the opened key, until Detach.
  void Attach(TSevenZip& zip);
  // Detaches from zip and forgets the opened key (the password stays for the run).
  void Detach(TSevenZip& zip);

  int Signed() const { return FHook.Signed(); }            // volumes signed by the last job
  const std::string& Failure() const { return FFailure; }  // why the last job's signing failed
  const std::string& KeyId() const { return FKeyId; }      // the last opened key's id, as minisign shows it

 private:
  std::optional<TSecretKey> FKey;
  std::string FKeyId;
  TSecretBytes FPassword;     // the password given this run
  std::string FPasswordFile;  // the key file it was given for
  TJobSigning FHook;
  std::string FFailure;
};
