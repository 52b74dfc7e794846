#include "WindowSigning.h"

#include <QFileInfo>
#include <ctime>

#include "KeyFiles.h"
#include "SevenZip.h"
#include "SignedFile.h"
#include "SigningError.h"

namespace {

// What kept a key file from being read: the file itself, or who else may use it.
TKeyFault ReadFault(const QString& keyFile) {
  const QFileInfo info(keyFile);
  if (!info.isFile() || !info.isReadable()) return TKeyFault::Unreadable;
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  return (info.permissions() & others) ? TKeyFault::Exposed : TKeyFault::Damaged;
}

}  // namespace

TKeyFault TWindowSigning::Open(const QString& keyFile, const TAskPassword& ask, std::string& detail) {
  FKey.reset();
  FKeyId.clear();
  FSigned = 0;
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
  zip.OnCompanion = [this](TObject*, const WideString& unpublished, const WideString& published,
                           std::string& bytes) {
    const std::string name = TSevenZip::PathToSystem(published);
    try {
      // The trusted comment names the file as it is published; the bytes are those about to be.
      bytes = SignFile(*FKey, TSevenZip::PathToSystem(unpublished), name.substr(name.rfind('/') + 1),
                       int64_t(std::time(nullptr)));
    } catch (const TSigningError& e) {
      FFailure = std::string("cannot sign ") + name + ": " + e.what();
      return false;
    }
    if (!TSevenZip::IsDigestsFileName(published)) ++FSigned;  // volumes are counted
    return true;
  };
  // Digests recorded beside a previous archive stand as proof only when this key signed them.
  zip.OnTrustDigests = [this](TObject*, const WideString& name, const std::string& bytes) {
    return SignedBy(bytes, TSevenZip::PathToSystem(name), (*FKey).PublicKey());
  };
}

void TWindowSigning::Detach(TSevenZip& zip) {
  zip.OnCompanion = nullptr;
  zip.OnTrustDigests = nullptr;
  FKey.reset();
}
