// Publishes a set of new files (the volumes of an archive and their companion files) over their
// published names all or nothing, and repairs a publish that a crash interrupted.
//
// One rename is atomic; a set of them is not. Before the first rename every file about to be
// replaced keeps a second name (a hard link ".previous-<name>") and an intent record
// (".publish-<archive>") lists the new names and the old ones. A failed rename rolls back to the
// previous set; after a crash, the next publish of that name (RepairInterruptedPublish) completes
// the set when every new file is in place and rolls it back otherwise. A reader that opens the
// names during the renames may still see the old set with some new files; once the publish
// returns, or is repaired, the set is whole.
#pragma once

#include <vector>

#include "ArchiveTypes.h"

struct TPublishedFile {
  WideString Unpublished;  // where the new file was written
  WideString Published;    // the name it is published under
};

// Whether a publish of archiveName was interrupted and not yet repaired.
bool PublishWasInterrupted(const WideString& archiveName);

// Publishes files over their names and removes leftovers: the old names that are not republished
// (the volumes of an earlier, longer set). 0, or the OS error: after rolling back to the previous
// files, or, with published set, when only the last flush of the folder failed.
int PublishSet(const WideString& archiveName, const std::vector<TPublishedFile>& files,
               const std::vector<WideString>& leftovers, bool& published);
// Completes or rolls back an interrupted publish of archiveName; 0 when there was none or it was
// repaired, or the OS error.
int RepairInterruptedPublish(const WideString& archiveName);

// A fault to inject before the rename of file index (0-based) of a set: an OS error to fail that
// rename with, or 0; called once more with the count of files when all are renamed, before the
// clean-up. Tests use it to show that a failed or interrupted publish leaves a whole set.
using TPublishRenameFault = int (*)(size_t index);
void SetPublishRenameFault(TPublishRenameFault fault);
