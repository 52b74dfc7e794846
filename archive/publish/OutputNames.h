// The names a publish uses beside the archive's own: the hidden temporary a file is written under,
// the second name a replaced file keeps during a set's publish, the intent record, and which
// entries of a folder are any of these (never packed when the archive lies in its own source).
#pragma once

#include "ArchiveTypes.h"

// The name a file is written under until it is published: ".partial-" before its name part, so
// volume numbers and extensions stay as they are and readers find the volumes of a set.
WideString UnpublishedName(const WideString& name);
// The second name of a file about to be replaced by a set's publish.
WideString PreviousName(const WideString& name);
// The name of the intent record of an archive (its base name, volume suffix removed).
WideString PublishRecordName(const WideString& archiveName);
// The name of the lock file that one packer at a time holds for an archive (its base name, volume
// suffix removed, as the record's).
WideString PublishLockName(const WideString& archiveName);
// Whether entry (a name within the archive's folder) is one of the names only a publish of
// archiveBase makes for itself: an unpublished temporary, a second name, the record or the lock.
bool IsPublishWorkName(const WideString& entry, const WideString& archiveBase);
// The archive's own name of a set: archiveName with a volume suffix (".001") removed.
WideString SetName(const WideString& archiveName);
// Whether entry (a name within the archive's folder) is the archive archiveBase, one of its
// volumes, a companion file of either, or an unpublished temporary, previous file, publish
// record or lock of them.
bool IsOutputFileName(const WideString& entry, const WideString& archiveBase,
                      const WideString& companionSuffix = WideString());
