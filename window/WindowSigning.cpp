/*
 * Opens a secret key file for signing and hooks it into an archive job. Open resets the key, key
 * id, hook and failure, then reads the file. For an encrypted key it reuses the password kept for
 * that same file or asks for a new one. Attach dereferences FKey, so it needs an Open that
 * returned None; it records any signing failure in FFailure. Detach unhooks and drops the key.
 */
#include "WindowSigning.h"

#include <QFileInfo>

#include "KeyFiles.h"
#include "SevenZip.h"
#include "SigningError.h"

namespace {

// What kept a key file from being read: the file itself, or who else may use it.
TKeyFault ReadFault(const QString& keyFile) {
  const QFileInfo info(keyFile);
  if (!info.isFile() || !info.isReadable()) return TKeyFault::Unreadable;
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  // A file that reads but fails to parse is Exposed when group or other users hold any permission,
  // and Damaged otherwise.
  return (info.permissions() & others) ? TKeyFault::Exposed : TKeyFault::Damaged;
}

}  // namespace

TKeyFault TWindowSigning::Open(const QString& keyFile, const TAskPassword& ask, std::string& detail) {
  FKey.reset();
  FKeyId.clear();
  FHook = TJobSigning();
  FFailure.clear();
  const std::string path = QFile::encodeName(keyFile).toStdString();
  std::optional<TSecretKeyFile> file;
  try {
    file.emplace(ReadSecretKeyFile(path));
  } catch (const TSigningError& e) {
    detail = e.what();
    return ReadFault(keyFile);
  }
  if (!file->Encrypted()) {
    try {
      FKey.emplace(file->Open(nullptr));
    } catch (const TSigningError& e) {
      detail = e.what();
      return TKeyFault::Damaged;
    }
    FKeyId = QString::fromStdString(KeyIdText(FKey->KeyId()));
    return TKeyFault::None;
  }
  // The kept password is reused only when it was accepted for this same file; otherwise a fresh
  // buffer of kMaxPasswordBytes is filled by ask.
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
  FKeyId = QString::fromStdString(KeyIdText(FKey->KeyId()));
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
