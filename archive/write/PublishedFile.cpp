#include "PublishedFile.h"

#include "FileSystem.h"
#include "Messages.h"
#include "StreamWriter.h"
#include "WidePath.h"

TPublishFailure PublishFileBytes(const WideString& name, const std::string& bytes) {
  platform::FileStatus existing;
  const bool replaces = platform::InspectName(name, existing) == 0;
  if (replaces && (existing.Link || existing.Kind != platform::EntryKind::Regular))
    return {kErrTargetNotRegular, 0, name};
  const WideString hidden = UnpublishedName(name);
  platform::UniqueFd fd;
  if (int err = platform::CreateTemporary(hidden, fd))
    return {err == 17 /* EEXIST */ ? kErrTemporaryTaken : kErrCouldNotCreateFile, err, hidden};
  platform::RegisterTemporary(hidden);
  if (replaces) platform::TakeOverOwnership(fd.Get(), name, existing);
  size_t written = 0;
  int err = platform::WriteAt(fd.Get(), bytes.data(), bytes.size(), 0, written);
  if (err == 0) err = platform::SyncFile(fd.Get());
  if (err == 0) err = platform::RenameFile(hidden, name, true);
  platform::UnregisterTemporary(hidden);
  if (err != 0) {
    // While still locked; the failure reported is the write's. A temporary that cannot be removed
    // is ours alone and is replaced by the next write of the name.
    (void)platform::RemoveFile(hidden);
    return {kErrCouldNotCreateFile, err, name};
  }
  if (int syncErr = platform::SyncFolder(PathPartOf(name))) return {kErrPublishedNotFlushed, syncErr, name};
  return {};
}
