/*
 * Publishes a set of files over their names so that an interruption can later be completed or
 * rolled back. PublishSet gives every file about to be replaced or removed a second hard-linked
 * name, writes a record of the new and old names, syncs the folder, and then renames each
 * unpublished file into place, rolling back from the record on a failure. RepairInterruptedPublish
 * reads a record left behind, judges from what stands on disk whether the set was complete, and
 * finishes it or undoes it.
 */
#include "SetPublisher.h"

#include <atomic>
#include <string>

#include "OutputNames.h"
#include "WidePath.h"
#include "platform/FileSystem.h"
#include "platform/NativeNames.h"

namespace {

constexpr size_t kRecordLimit = 1 << 20;
// An injected rename failure, set by SetPublishRenameFault, consulted before each rename and once
// after all of them.
std::atomic<TPublishRenameFault> gRenameFault{nullptr};

bool Exists(const WideString& name, platform::FileStatus* status = nullptr) {
  platform::FileStatus s;
  bool found = platform::InspectName(name, s) == 0;
  if (status) *status = s;
  return found;
}

// Names are kept in the record as hexadecimal bytes: a name may hold any byte but "/".
std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  // Two lowercase digits per byte, high nibble first: 'a' (97) becomes "61".
  for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

bool Unhex(const std::string& text, std::string& bytes) {
  // An odd length fails here. A character that is not a hex digit makes stoi throw, which
  // ReadRecord catches.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = std::stoi(text.substr(i, 1), nullptr, 16), lo = std::stoi(text.substr(i + 1, 1), nullptr, 16);
    bytes += char(hi * 16 + lo);
  }
  return true;
}

struct TRecord {
  std::vector<WideString> New, Old;  // full names
};

int WriteRecord(const WideString& path, const TRecord& record) {
  // The first line is a format line that ReadRecord requires exactly. Names are stored without
  // their folder, and ReadRecord prefixes the archive's folder again.
  std::string text = "patchpacker publish 1\n";
  for (const WideString& n : record.New) text += "new " + Hex(platform::NativePath(NamePartOf(n))) + "\n";
  for (const WideString& n : record.Old) text += "old " + Hex(platform::NativePath(NamePartOf(n))) + "\n";
  platform::UniqueFd fd;
  if (int err = platform::CreateTemporary(path, fd)) return err;
  size_t written = 0;
  int err = platform::WriteAt(fd.Get(), text.data(), text.size(), 0, written);
  if (err == 0) err = platform::SyncFile(fd.Get());
  // A failed write or sync removes the record, so a half-written one is not left behind.
  if (err != 0) platform::RemoveFile(path);
  return err;
}

// Reads the record of archiveName; false when there is none or it cannot be trusted (then it is
// left as it is). Every name must be the archive's own: its base name with a suffix.
bool ReadRecord(const WideString& archiveName, const WideString& path, TRecord& record) {
  platform::FileStatus status;
  // A link, a non-regular entry, or anything over 1 MiB is not read.
  if (platform::InspectName(path, status) != 0 || status.Link ||
      status.Kind != platform::EntryKind::Regular || status.Size > int64_t(kRecordLimit))
    return false;
  platform::UniqueFd fd;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, fd) != 0)
    return false;
  std::string text(size_t(status.Size), '\0');
  size_t got = 0;
  if (platform::ReadAt(fd.Get(), text.data(), text.size(), 0, got) != 0 || got != text.size()) return false;
  const WideString folder = PathPartOf(archiveName);
  const std::string base = platform::NativePath(NamePartOf(archiveName));
  size_t at = text.find('\n');
  if (at == std::string::npos || text.substr(0, at) != "patchpacker publish 1") return false;
  for (size_t start = at + 1; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    std::string line = text.substr(start, end - start), bytes;
    start = end + 1;
    if (line.size() < 5 || (line.compare(0, 4, "new ") != 0 && line.compare(0, 4, "old ") != 0)) return false;
    try {
      if (!Unhex(line.substr(4), bytes)) return false;
    } catch (const std::exception&) {
      return false;
    }
    // Every name must start with the archive's base name and hold no slash, so each name the
    // record yields lies in the archive's folder.
    if (bytes.compare(0, base.size(), base) != 0 || bytes.find('/') != std::string::npos) return false;
    (line[0] == 'n' ? record.New : record.Old).push_back(folder + platform::ComponentName(bytes));
  }
  return true;
}

void RemovePrevious(const std::vector<WideString>& old) {
  for (const WideString& n : old) platform::RemoveFile(PreviousName(n));
}

// Puts the previous files back under their names and removes the new ones that replaced nothing.
void RollBack(const TRecord& record) {
  for (const WideString& n : record.New) {
    platform::FileStatus now, previous;
    // A previous name means the file was replaced, so it is renamed back over the new one. Without
    // a previous name, a file that is still unpublished was never moved; otherwise the name holds
    // a new file that replaced nothing.
    if (Exists(PreviousName(n), &previous)) {
      platform::RenameFile(PreviousName(n), n, true);
    } else if (Exists(n, &now) && !Exists(UnpublishedName(n))) {
      platform::RemoveFile(n);  // published by the interrupted run, with nothing before it
    }
    platform::RemoveFile(UnpublishedName(n));
  }
  // Old leftovers are restored from their second names as well.
  for (const WideString& n : record.Old)
    if (Exists(PreviousName(n))) platform::RenameFile(PreviousName(n), n, true);
}

}  // namespace

bool PublishWasInterrupted(const WideString& archiveName) {
  return Exists(PublishRecordName(archiveName));
}

int PublishSet(const WideString& archiveName, const std::vector<TPublishedFile>& files,
               const std::vector<WideString>& leftovers, bool& published) {
  published = false;
  const WideString folder = PathPartOf(archiveName);
  const WideString recordName = PublishRecordName(archiveName);
  TRecord record;
  for (const TPublishedFile& f : files) {
    record.New.push_back(f.Published);
    // A published name that already exists is both new and old: it will be replaced and must be
    // restorable.
    if (Exists(f.Published)) record.Old.push_back(f.Published);
  }
  for (const WideString& n : leftovers)
    if (Exists(n)) record.Old.push_back(n);

  // Every file about to be replaced or removed keeps a second name until the set is in place.
  for (const WideString& n : record.Old) {
    // A stale second name is cleared first so that the link gets a free name.
    platform::RemoveFile(PreviousName(n));  // a name only: never written through
    // A hard link keeps the old file reachable without copying it. On failure the links made so
    // far are removed, and nothing else has changed.
    if (int err = platform::LinkFile(n, PreviousName(n))) {
      RemovePrevious(record.Old);
      return err;
    }
  }
  int err = WriteRecord(recordName, record);
  // The folder sync makes the record and the links durable before the first rename.
  if (err == 0) err = platform::SyncFolder(folder);
  if (err != 0) {
    platform::RemoveFile(recordName);
    RemovePrevious(record.Old);
    return err;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const TPublishedFile& f = files[i];
    const TPublishRenameFault fault = gRenameFault.load();
    int renameErr = fault != nullptr ? fault(i) : 0;
    // Files go into place in the given order. The first failure rolls all of them back from the
    // record, then clears the second names and the record.
    if (renameErr == 0) renameErr = platform::RenameFile(f.Unpublished, f.Published, true);
    if (renameErr != 0) {
      RollBack(record);
      RemovePrevious(record.Old);
      platform::RemoveFile(recordName);
      platform::SyncFolder(folder);
      return renameErr;
    }
  }
  published = true;
  if (const TPublishRenameFault fault = gRenameFault.load()) fault(files.size());
  // Leftovers are removed only after every file is in place.
  for (const WideString& n : leftovers) platform::RemoveFile(n);
  RemovePrevious(record.Old);
  // If this sync fails the record stays, and a later repair then finds every new file in place and
  // completes the set.
  if (int syncErr = platform::SyncFolder(folder)) return syncErr;  // published; the record stays
  platform::RemoveFile(recordName);
  return platform::SyncFolder(folder);
}

int RepairInterruptedPublish(const WideString& archiveName) {
  const WideString recordName = PublishRecordName(archiveName);
  if (!Exists(recordName)) return 0;
  TRecord record;
  // The record is left as it is.
  if (!ReadRecord(archiveName, recordName, record)) return 17;  // EEXIST: a record not to be trusted
  // Complete when every new file stands under its name: none is still unpublished, and none is
  // the previous file itself.
  bool complete = true;
  for (const WideString& n : record.New) {
    platform::FileStatus now, previous;
    // A file that is missing, or that still stands under its unpublished name, means its rename
    // never happened.
    if (!Exists(n, &now) || Exists(UnpublishedName(n))) complete = false;
    // A new name that shares device and inode with its previous name still holds the old file.
    if (complete && Exists(PreviousName(n), &previous) && previous.Inode == now.Inode &&
        previous.Device == now.Device)
      complete = false;
  }
  if (complete) {
    // When the set is complete, old names that the set did not republish are leftovers and are
    // removed.
    for (const WideString& n : record.Old) {
      bool republished = false;
      for (const WideString& m : record.New) republished = republished || m == n;
      if (!republished) platform::RemoveFile(n);
    }
  } else {
    RollBack(record);
  }
  RemovePrevious(record.Old);
  // Both lists' second names are cleared.
  RemovePrevious(record.New);
  if (int err = platform::SyncFolder(PathPartOf(archiveName))) return err;
  // The record is removed only after the folder sync, so an interrupted repair can run again from
  // it.
  platform::RemoveFile(recordName);
  return platform::SyncFolder(PathPartOf(archiveName));
}

void SetPublishRenameFault(TPublishRenameFault fault) {
  gRenameFault = fault;
}
