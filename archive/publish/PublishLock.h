// TPublishLock: the lock that one packer at a time holds on an archive's name (the name of its
// set, volume suffix removed), from before the repair of an interrupted publish until its own
// publish is complete and its intent record removed. A second packer of the name fails at once,
// told which process holds it; a repair acts only under the lock, so only on a record whose
// packer is gone. The lock is the system's (platform/NameLock.h): it goes with its process
// however the process ends, and its file is removed when it is let go.
#pragma once

#include <cstdint>

#include "ArchiveTypes.h"
#include "UniqueFd.h"

class TPublishLock final {
 public:
  TPublishLock() = default;
  ~TPublishLock() { Release(); }
  TPublishLock(const TPublishLock&) = delete;
  TPublishLock& operator=(const TPublishLock&) = delete;

  // Takes the lock of archiveName's set. 0; EAGAIN: another packer holds it (Holder() names its
  // process); EEXIST: something that is no lock file this user may take stands under the lock's
  // name (Name()), left as it is; or another OS error.
  [[nodiscard]] int Take(const WideString& archiveName);
  // Lets the lock go, removing its file; nothing when it is not held.
  void Release();
  // Whether this lock is held, for archiveName's set.
  bool Covers(const WideString& archiveName) const;
  // The lock file's name (once Take was called).
  const WideString& Name() const { return FName; }
  // After Take failed with EAGAIN: the id of the process that holds the lock; 0 when unknown.
  uint32_t Holder() const { return FHolder; }

 private:
  WideString FName;  // the lock file's full name
  platform::UniqueFd FLock;
  uint32_t FHolder = 0;
};
