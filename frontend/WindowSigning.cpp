#include "WindowSigning.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "KeyFiles.h"
#include "SevenZip.h"
#include "SigningError.h"
#include "SmallFiles.h"

// The key of a file with a password, derived on a thread of its own: scrypt at minisign's limits
// takes seconds, which the window's thread must not spend. The thread holds the derivation as long
// as it runs, so a window that goes meanwhile leaves it to end on its own.
struct TKeyDerivation {
  TKeyDerivation(std::string keyFile, TSecretKeyFile file)
      : KeyFile(std::move(keyFile)), File(std::move(file)) {}

  // True once the derivation has ended, waiting up to timeout for it.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(Mutex);
    return Ended.wait_for(lock, timeout, [this] { return Done; });
  }

  const std::string KeyFile;  // as the settings name it
  const TSecretKeyFile File;  // as it was read when the password was given
  std::mutex Mutex;
  std::condition_variable Ended;
  bool Done = false;              // under Mutex; Key and Error are set before it and never after
  std::optional<TSecretKey> Key;  // the key, when the password opened it
  std::string Error;              // why it did not
};

namespace {

std::shared_ptr<TKeyDerivation> StartDerivation(const std::string& keyFile, TSecretKeyFile file,
                                                TSecretBytes password) {
  auto derivation = std::make_shared<TKeyDerivation>(keyFile, std::move(file));
  std::thread([derivation, password = std::move(password)] {
    std::optional<TSecretKey> key;
    std::string error;
    try {
      key.emplace(derivation->File.Open(&password));
    } catch (const std::exception& e) {
      error = e.what();
    }
    {
      const std::lock_guard lock(derivation->Mutex);
      derivation->Key = std::move(key);
      derivation->Error = std::move(error);
      derivation->Done = true;
    }
    derivation->Ended.notify_all();
  }).detach();
  return derivation;
}

}  // namespace

TKeyFault KeyFileFault(const std::string& keyFile) {
  platform::UniqueFd file;
  platform::FileKind kind = platform::FileKind::Other;
  uint32_t mode = 0;
  if (platform::OpenRegularFile(keyFile, file, kind, mode) != 0 || kind != platform::FileKind::Regular)
    return TKeyFault::Unreadable;
  bool mine = false;
  std::string owner;
  if (platform::FileOwnedByMe(file.Get(), mine, owner) != 0) return TKeyFault::Unreadable;
  if (!mine) return TKeyFault::Foreign;
  return (mode & 077) != 0 ? TKeyFault::Exposed : TKeyFault::Damaged;
}

std::string KeyFileOwner(const std::string& keyFile) {
  platform::UniqueFd file;
  platform::FileKind kind = platform::FileKind::Other;
  uint32_t mode = 0;
  bool mine = true;
  std::string owner;
  if (platform::OpenRegularFile(keyFile, file, kind, mode) != 0 || kind != platform::FileKind::Regular ||
      platform::FileOwnedByMe(file.Get(), mine, owner) != 0)
    return std::string();
  return owner;
}

TWindowSigning::TWindowSigning() = default;
TWindowSigning::~TWindowSigning() = default;

TKeyFault TWindowSigning::Open(const std::string& keyFile, const TAskPassword& ask,
                               const TWhileDeriving& whileDeriving, std::string& detail) {
  FKey.reset();
  FJobKey = nullptr;
  FKeyId.clear();
  FHook = TJobSigning();
  std::optional<TSecretKeyFile> file;
  try {
    file.emplace(ReadSecretKeyFile(keyFile));
  } catch (const TSigningError& e) {
    detail = e.what();
    return KeyFileFault(keyFile);
  }
  if (!file->Encrypted()) {
    try {
      FKey.emplace(file->Open(nullptr));
    } catch (const TSigningError& e) {
      detail = e.what();
      return TKeyFault::Damaged;
    }
    FJobKey = &*FKey;
    FKeyId = KeyIdText(FKey->KeyId());
    return TKeyFault::None;
  }
  // What was derived for another file, or for this one before it changed, is no use to this job;
  // nor is a password that did not open the key: the operator is asked again.
  if (FDerivation && (FDerivation->KeyFile != keyFile || !FDerivation->File.SameAs(*file)))
    FDerivation.reset();
  if (FDerivation && FDerivation->WaitFor(std::chrono::milliseconds(0)) && !FDerivation->Key)
    FDerivation.reset();
  if (!FDerivation) {
    TSecretBytes password(kMaxPasswordBytes);
    if (!ask || !ask(keyFile, password)) {
      detail = keyFile + " is protected by a password; none was given";
      return TKeyFault::NoPassword;
    }
    if (password.Size() == 0) {
      detail = "the password is empty";
      return TKeyFault::WrongPassword;
    }
    FDerivation = StartDerivation(keyFile, std::move(*file), std::move(password));
  }
  if (!FDerivation->WaitFor(std::chrono::milliseconds(0))) {
    bool starting = true;
    do {
      if (whileDeriving && !whileDeriving(starting)) {
        detail = "cancelled while the key of " + keyFile + " was derived from its password";
        return TKeyFault::Cancelled;
      }
      starting = false;
    } while (!FDerivation->WaitFor(std::chrono::milliseconds(20)));
  }
  if (!FDerivation->Key) {
    detail = FDerivation->Error;
    FDerivation.reset();
    return TKeyFault::WrongPassword;
  }
  FJobKey = &*FDerivation->Key;
  FKeyId = KeyIdText(FJobKey->KeyId());
  return TKeyFault::None;
}

void TWindowSigning::Attach(TSevenZip& zip) {
  FHook.Attach(zip, *FJobKey, nullptr);
}

void TWindowSigning::Detach(TSevenZip& zip) {
  TJobSigning::Detach(zip);
  FKey.reset();
  FJobKey = nullptr;
}
