#include "PublishLock.h"

#include <cerrno>

#include "FileSystem.h"
#include "NameLock.h"
#include "OutputNames.h"

int TPublishLock::Take(const WideString& archiveName) {
  Release();
  FName = PublishLockName(archiveName);
  FHolder = 0;
  const int err = platform::TakeNameLock(FName, FLock, FHolder);
  // A signal that ends the job (Ctrl+C) removes the lock's file with its temporaries; the lock
  // itself goes with the process in any case.
  if (err == 0) platform::RegisterTemporary(FName);
  return err;
}

void TPublishLock::Release() {
  if (!FLock.Valid()) return;
  platform::UnregisterTemporary(FName);
  platform::ReleaseNameLock(FName, FLock);
}

bool TPublishLock::Covers(const WideString& archiveName) const {
  return FLock.Valid() && FName == PublishLockName(archiveName);
}
