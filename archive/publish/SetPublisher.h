// Publishes a set of new files (the volumes of an archive and their companion files) over their
// published names all or nothing, and repairs a publish that a crash interrupted.
//
// One rename is atomic; a set of them is not. Before the first rename every file about to be
// replaced keeps a second name (a hard link ".previous-<name>") and an intent record
// (".publish-<archive>") lists the new names and the old ones, each with the identity (device,
// inode, size and time) of the file it stands for. A failed rename rolls back to the previous set; after a
// crash, the next publish of that name (RepairInterruptedPublish) completes the set when every new file is in
// place and rolls it back otherwise. A reader that opens the names during the renames may still see the old
// set with some new files; once the publish returns, or is repaired, the set is whole.
//
// A shared folder may hold files of other users under any of these names. The record is trusted
// only when this user alone can have written it (its owner, private, one name), and a repair acts
// only on files whose identity the record holds: a planted record, ".previous-" or ".partial-"
// file is never renamed, removed or followed, and no file of anybody but its name's rightful owner
// (platform::BelongsToRightfulOwner) is replaced or removed: the publish fails naming it.
//
// Both run only under the lock of the archive's name (TPublishLock), so a repair never takes the
// publish of a packer still running for an interrupted one.
#pragma once

#include <vector>

#include "ArchiveTypes.h"
#include "PublishLock.h"

struct TPublishedFile {
  WideString Unpublished;  // where the new file was written
  WideString Published;    // the name it is published under
};

// Whether a publish of archiveName was interrupted and not yet repaired, and whether its record is
// one this user made (a record of somebody else is never acted on).
enum class TPublishRecord { None, Own, Foreign };
TPublishRecord InterruptedPublish(const WideString& archiveName);
inline bool PublishWasInterrupted(const WideString& archiveName) {
  return InterruptedPublish(archiveName) != TPublishRecord::None;
}

// Publishes files over their names and removes leftovers: the old names that are not republished
// (the volumes of an earlier, longer set). companionSuffix: the suffix of the companion files
// among them (a signature's), which a record may name beside the archive's own names. 0, or the
// OS error: after rolling back to the previous files, or, with published set, when only the last
// flush of the folder failed. inTheWay names the file that stood in the way of a failure, if one did:
// with EEXIST, a file of somebody else under a name the publish would replace or remove, or a
// second name it needs. held: the lock of archiveName (EINVAL without it, nothing done).
[[nodiscard]] int PublishSet(const WideString& archiveName, const TPublishLock& held,
                             const std::vector<TPublishedFile>& files,
                             const std::vector<WideString>& leftovers, const WideString& companionSuffix,
                             bool& published, WideString& inTheWay);
// Completes or rolls back an interrupted publish of archiveName; 0 when there was none or it was
// repaired, or the OS error. A record this user did not make is left as it is and fails with
// EEXIST, one of its own that it cannot read with EINVAL; inTheWay then names the record. held:
// the lock of archiveName, so the record's packer is gone (EINVAL without it, nothing done).
[[nodiscard]] int RepairInterruptedPublish(const WideString& archiveName, const TPublishLock& held,
                                           WideString* inTheWay = nullptr);
// A file of somebody other than its name's rightful owner under one of the names only a publish of
// archiveName makes for itself (an unpublished temporary, a second name, the lock; see
// IsPublishWorkName), which a publish would have to leave as it is: its full name, or empty. The
// record is left to InterruptedPublish.
WideString ForeignPublishFile(const WideString& archiveName);

// A fault to inject before the rename of file index (0-based) of a set: an OS error to fail that
// rename with, or 0; called once more with the count of files when all are renamed, before the
// clean-up. Tests use it to show that a failed or interrupted publish leaves a whole set.
using TPublishRenameFault = int (*)(size_t index);
void SetPublishRenameFault(TPublishRenameFault fault);
