// The steps of TSevenZip::Add on the archive's name before anything is gathered: the lock that one
// packer at a time holds, the repair of a publish a crash interrupted, and the refusal of a name the
// publish could not take; and the reports of a name another user's file or another job holds.
#include <cerrno>

#include "Exceptions.h"
#include "FileSystem.h"
#include "ItemDigests.h"
#include "Messages.h"
#include "NameLock.h"
#include "PublishLock.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "WidePath.h"
#include "WindowsNames.h"

void TSevenZip::ReportTaken(const WideString& name) {
  platform::FileStatus taken;
  const bool foreign = platform::InspectName(name, taken) == 0 && taken.Owner != platform::EffectiveUser();
  ReportError(foreign ? kErrPublishBlocked : kErrTemporaryTaken, name);
}

void TSevenZip::ReportBusy(const WideString& held) {
  FBusyHolder = platform::LockHolder(held);
  ReportError(kErrArchiveBusy, SZFileName);
}

bool TSevenZip::LockTarget(TPublishLock& lock) {
  const int err = lock.Take(SZFileName);
  if (err == 0) return true;
  if (err == EAGAIN) {
    FBusyHolder = lock.Holder();
    ReportError(kErrArchiveBusy, SZFileName);
  } else if (err == EEXIST) {
    ReportTaken(lock.Name());
  } else {
    // The lock's file is the first output file of the job: as any, one that cannot be made
    // raises the abort with the OS error.
    FLastError = uint32_t(err);
    throw EAbort();
  }
  return false;
}

bool TSevenZip::PrepareTarget(const TPublishLock& lock) {
  // A publish that a crash interrupted is completed or rolled back first: under the lock, its
  // packer is gone.
  WideString inTheWay;
  if (int err = RepairInterruptedPublish(SZFileName, lock, &inTheWay)) {
    FLastError = uint32_t(err);
    // Another user's record (or one this program did not write) is never acted on: named as what
    // stands in the way.
    ReportError(!inTheWay.empty() && err == 17 /* EEXIST */ ? kErrPublishBlocked : kErrPublishInterrupted,
                inTheWay.empty() ? SZFileName : inTheWay);
    return false;
  }
  // Windows would take the name for another (x.z. for x.z, ads.z:stream for a stream of ads.z, COM1.z
  // for a device), and the names made from it with it: refused before anything is written.
  if (platform::NamesFollowWindowsRules() && !WindowsCanCreateName(NamePartOf(SZFileName))) {
    ReportError(kErrNameNotForWindows, SZFileName);
    return false;
  }
  // Another user's file under a name only the publish makes for itself (a second name, a
  // temporary) would be left as it is when the publish meets it: the job fails before compressing.
  if (const WideString foreign = ForeignPublishFile(SZFileName); !foreign.empty()) {
    ReportError(kErrPublishBlocked, foreign);
    return false;
  }
  // Every name the publish may use must fit the file system, or the job would fail only after
  // all compression: the longest is a second name of a volume's digests' companion.
  const WideString longest = u".previous-" + NamePartOf(SZFileName) + (FVolumeSize != 0 ? u".001" : u"") +
                             (FVolumeSize == 0 ? DigestsName(u"") : u"") + CompanionSuffix;
  if (!platform::NameFits(longest)) {
    FLastError = ENAMETOOLONG;  // the C runtime's own number: 36 on Linux, 38 on Windows
    ReportError(kErrCouldNotCreateFile, PathPartOf(SZFileName) + longest);
    return false;
  }
  // Publishing replaces the name itself: it must not be a link, a folder or a device.
  platform::FileStatus existing;
  if (platform::InspectName(SZFileName, existing) == 0 &&
      (existing.Link || existing.Kind != platform::EntryKind::Regular)) {
    ReportError(kErrTargetNotRegular, SZFileName);
    return false;
  }
  return true;
}
