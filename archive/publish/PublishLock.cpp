#include "PublishLock.h"

#include <cerrno>

#include "NameLock.h"
#include "OutputNames.h"

int TPublishLock::Take(const WideString& archiveName) {
  Release();
  FName = PublishLockName(archiveName);
  FHolder = 0;
  return platform::TakeNameLock(FName, FLock, FHolder);
}

void TPublishLock::Release() {
  if (FLock.Valid()) platform::ReleaseNameLock(FName, FLock);
}

bool TPublishLock::Covers(const WideString& archiveName) const {
  return FLock.Valid() && FName == PublishLockName(archiveName);
}
