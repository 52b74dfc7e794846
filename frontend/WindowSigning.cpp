#include "WindowSigning.h"

#include "KeyFiles.h"
#include "SevenZip.h"
#include "SigningError.h"
#include "SmallFiles.h"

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

TKeyFault TWindowSigning::Open(const std::string& keyFile, const TAskPassword& ask, std::string& detail) {
  FKey.reset();
  FKeyId.clear();
  FHook = TJobSigning();
  FFailure.clear();
  const std::string& path = keyFile;
  std::optional<TSecretKeyFile> file;
  try {
    file.emplace(ReadSecretKeyFile(path));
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
    FKeyId = KeyIdText(FKey->KeyId());
    return TKeyFault::None;
  }
  if (FPasswordFile != keyFile || FPassword.Size() == 0) {
    FPassword = TSecretBytes(kMaxPasswordBytes);
    FPasswordFile.clear();
    if (!ask || !ask(keyFile, FPassword)) {
      FPassword = TSecretBytes();
      detail = path + " is protected by a password; none was given";
      return TKeyFault::NoPassword;
    }
  }
  try {
    if (FPassword.Size() == 0) throw TSigningError("the password is empty");
    FKey.emplace(file->Open(&FPassword));
  } catch (const TSigningError& e) {
    FPassword = TSecretBytes();  // a wrong password is not kept: the next job asks again
    detail = e.what();
    return TKeyFault::WrongPassword;
  }
  FPasswordFile = keyFile;
  FKeyId = KeyIdText(FKey->KeyId());
  return TKeyFault::None;
}

void TWindowSigning::Attach(TSevenZip& zip) {
  FHook.Attach(zip, *FKey, [this](const std::string& name, const std::string& reason) {
    FFailure = std::string("cannot sign ") + name + ": " + reason;
  });
}

void TWindowSigning::Detach(TSevenZip& zip) {
  TJobSigning::Detach(zip);
  FKey.reset();
}
