#include "SetPublisher.h"

#include <atomic>
#include <charconv>
#include <string>

#include "FileSystem.h"
#include "NativeNames.h"
#include "OutputNames.h"
#include "WidePath.h"

namespace {

constexpr size_t kRecordLimit = 1 << 20;
constexpr const char* kRecordHeader = "patchpacker publish 2";
const WideString kDigestsSuffix = u".digests";
std::atomic<TPublishRenameFault> gRenameFault{nullptr};

constexpr int kEBusy = 16;
constexpr int kEExist = 17;
constexpr int kEInval = 22;

// A file the record stands for: its name and the identity of the file that had it (device and
// inode, with size and last-write time, so a new file given a freed inode is not taken for it).
struct TEntry {
  WideString Name;  // full name
  uint64_t Device = 0, Inode = 0, Size = 0, LastWrite = 0;
};

struct TRecord {
  WideString Suffix;  // the companion files' suffix; empty when none
  std::vector<TEntry> New, Old;
};

bool Exists(const WideString& name) {
  platform::FileStatus s;
  return platform::InspectName(name, s) == 0;
}

// Whether something stands under name that belongs to somebody other than the name's rightful
// owner: a publish never renames, removes or writes it.
bool IsForeign(const WideString& name) {
  platform::FileStatus s;
  return platform::InspectName(name, s) == 0 && !platform::BelongsToRightfulOwner(name, s);
}

// The identity of the regular file under name (links not followed); false when there is none.
bool IdentityOf(const WideString& name, TEntry& entry) {
  platform::FileStatus s;
  if (platform::InspectName(name, s) != 0 || s.Link || s.Kind != platform::EntryKind::Regular) return false;
  entry.Device = s.Device;
  entry.Inode = s.Inode;
  entry.Size = uint64_t(s.Size);
  entry.LastWrite = s.LastWrite;
  return true;
}

// Whether name holds the very file the entry stands for.
bool Holds(const WideString& name, const TEntry& entry) {
  TEntry now;
  return IdentityOf(name, now) && now.Device == entry.Device && now.Inode == entry.Inode &&
         now.Size == entry.Size && now.LastWrite == entry.LastWrite;
}

const TEntry* Find(const std::vector<TEntry>& entries, const WideString& name) {
  for (const TEntry& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// Names are kept in the record as hexadecimal bytes: a name may hold any byte but "/".
std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

bool Unhex(std::string_view text, std::string& bytes) {
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += char(hi * 16 + lo);
  }
  return true;
}

bool Number(std::string_view text, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool EndsWith(const WideString& text, const WideString& suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether name (the name part) is one of the set's own files: the archive or a volume of it
// ("base.001"), the archive's digests, or the companion of any of them.
bool IsOwnName(WideString name, const WideString& base, const WideString& suffix) {
  if (!suffix.empty() && EndsWith(name, suffix)) name.erase(name.size() - suffix.size());
  if (EndsWith(name, kDigestsSuffix)) return name.substr(0, name.size() - kDigestsSuffix.size()) == base;
  if (name == base) return true;
  if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0 || name[base.size()] != u'.')
    return false;
  return name.find_first_not_of(u"0123456789", base.size() + 1) == WideString::npos;
}

// A companion suffix as the component uses one: a dot and a few letters or digits.
bool IsSuffix(const WideString& suffix) {
  if (suffix.empty()) return true;
  if (suffix.size() > 32 || suffix[0] != u'.') return false;
  for (size_t i = 1; i < suffix.size(); ++i) {
    const char16_t c = suffix[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
  }
  return suffix.size() > 1;
}

int WriteRecord(const WideString& path, const TRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  if (!record.Suffix.empty()) text += "suffix " + Hex(platform::NativePath(record.Suffix)) + "\n";
  for (const auto& [word, entries] : {std::pair{"new", &record.New}, std::pair{"old", &record.Old}})
    for (const TEntry& e : *entries)
      text += std::string(word) + " " + Hex(platform::NativePath(NamePartOf(e.Name))) + " " +
              std::to_string(e.Device) + " " + std::to_string(e.Inode) + " " + std::to_string(e.Size) + " " +
              std::to_string(e.LastWrite) + "\n";
  platform::UniqueFd fd;
  if (int err = platform::CreateTemporary(path, fd)) return err;
  // Private: nobody else may change what a repair will act on.
  int err = platform::RestrictToOwner(fd.Get());
  size_t written = 0;
  if (err == 0) err = platform::WriteAt(fd.Get(), text.data(), text.size(), 0, written);
  if (err == 0) err = platform::SyncFile(fd.Get());
  // A record that could not be written whole is removed on a best effort: the error returned is
  // what the caller reports, and a leftover is never acted on (it does not read as a record).
  if (err != 0) (void)platform::RemoveFile(path);
  return err;
}

// Whether the record under path can have been written by this user alone.
bool RecordIsOwn(const WideString& path, platform::FileStatus& status) {
  return platform::InspectName(path, status) == 0 && platform::WritableOnlyByMe(status);
}

// Reads the record of archiveName; false when it cannot be trusted (then it is left as it is):
// another user's, not private, or not exactly as this program writes it. Every name must be the
// set's own.
bool ReadRecord(const WideString& archiveName, const WideString& path, TRecord& record) {
  platform::FileStatus status, opened;
  if (!RecordIsOwn(path, status) || status.Size > int64_t(kRecordLimit)) return false;
  platform::UniqueFd fd;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, fd) != 0 ||
      platform::StatHandle(fd.Get(), opened) != 0 || opened.Device != status.Device ||
      opened.Inode != status.Inode)
    return false;
  std::string text(size_t(status.Size), '\0');
  size_t got = 0;
  if (platform::ReadAt(fd.Get(), text.data(), text.size(), 0, got) != 0 || got != text.size()) return false;
  const WideString folder = PathPartOf(archiveName);
  const WideString base = NamePartOf(SetName(archiveName));
  std::string_view rest(text);
  bool first = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (first) {
      if (line != kRecordHeader) return false;
      first = false;
      continue;
    }
    std::vector<std::string_view> words;
    for (std::string_view l = line; !l.empty();) {
      const size_t space = l.find(' ');
      words.push_back(l.substr(0, space));
      l = space == std::string_view::npos ? std::string_view() : l.substr(space + 1);
    }
    std::string bytes;
    if (words.size() == 2 && words[0] == "suffix" && record.Suffix.empty() && record.New.empty() &&
        Unhex(words[1], bytes)) {
      record.Suffix = platform::ComponentName(bytes);
      if (!IsSuffix(record.Suffix) || record.Suffix.empty()) return false;
      continue;
    }
    TEntry entry;
    if (words.size() != 6 || (words[0] != "new" && words[0] != "old") || !Unhex(words[1], bytes) ||
        bytes.find('/') != std::string::npos || bytes.find('\0') != std::string::npos ||
        !Number(words[2], entry.Device) || !Number(words[3], entry.Inode) || !Number(words[4], entry.Size) ||
        !Number(words[5], entry.LastWrite))
      return false;
    const WideString name = platform::ComponentName(bytes);
    if (!IsOwnName(name, base, record.Suffix)) return false;
    entry.Name = folder + name;
    (words[0] == "new" ? record.New : record.Old).push_back(entry);
  }
  return !first && !record.New.empty();
}

// Removes the second names that still hold the files they were made for. Each is only a second
// name by now (the file stands under its own name, or was meant to go): one that cannot be removed
// is removed before the next publish of the name links it anew.
void RemovePrevious(const std::vector<TEntry>& old) {
  for (const TEntry& e : old)
    if (Holds(PreviousName(e.Name), e)) (void)platform::RemoveFile(PreviousName(e.Name));
}

// Puts the previous files back under their names and removes the new ones that replaced nothing;
// only files whose identity the record holds are moved or removed. 0, or the first OS error: then
// a previous file may still stand only under its second name, which must stay with the record.
int RollBack(const TRecord& record) {
  int first = 0;
  const auto keep = [&first](int err) {
    if (first == 0) first = err;
  };
  // A name that still holds its previous file (the publish stopped before reaching it) needs
  // nothing put back: renaming its second name over it would wait on a program that holds it open
  // (Windows) and fail, leaving the record behind for nothing.
  for (const TEntry& n : record.New) {
    const TEntry* old = Find(record.Old, n.Name);
    if (old != nullptr) {
      if (!Holds(n.Name, *old) && Holds(PreviousName(n.Name), *old))
        keep(platform::RenameFile(PreviousName(n.Name), n.Name, true));
    } else if (Holds(n.Name, n)) {
      keep(platform::RemoveFile(n.Name));  // published by the interrupted run, with nothing before it
    }
    // An unpublished temporary is never published by a repair: one left over is no harm.
    if (Holds(UnpublishedName(n.Name), n)) (void)platform::RemoveFile(UnpublishedName(n.Name));
  }
  for (const TEntry& o : record.Old)
    if (Find(record.New, o.Name) == nullptr && !Holds(o.Name, o) && Holds(PreviousName(o.Name), o))
      keep(platform::RenameFile(PreviousName(o.Name), o.Name, true));
  return first;
}

// Removes the files of the previous set that the new one does not replace (their companions, say):
// left in place they would not match the new set. 0, or the first OS error.
int RemoveReplaced(const TRecord& record) {
  int first = 0;
  for (const TEntry& o : record.Old)
    if (Find(record.New, o.Name) == nullptr && Holds(o.Name, o))
      if (int err = platform::RemoveFile(o.Name); err != 0 && first == 0) first = err;
  return first;
}

}  // namespace

TPublishRecord InterruptedPublish(const WideString& archiveName) {
  platform::FileStatus status;
  const WideString recordName = PublishRecordName(archiveName);
  if (!Exists(recordName)) return TPublishRecord::None;
  return RecordIsOwn(recordName, status) ? TPublishRecord::Own : TPublishRecord::Foreign;
}

int PublishSet(const WideString& archiveName, const TPublishLock& held,
               const std::vector<TPublishedFile>& files, const std::vector<WideString>& leftovers,
               const WideString& companionSuffix, bool& published, WideString& inTheWay) {
  published = false;
  inTheWay.clear();
  const WideString folder = PathPartOf(archiveName);
  const WideString recordName = PublishRecordName(archiveName);
  if (!held.Covers(archiveName)) {
    inTheWay = PublishLockName(archiveName);
    return kEInval;
  }
  TRecord record;
  record.Suffix = companionSuffix;
  for (const TPublishedFile& f : files) {
    TEntry entry{f.Published};
    if (!IdentityOf(f.Unpublished, entry)) {
      inTheWay = f.Unpublished;
      return 2;  // ENOENT: the new file is gone
    }
    record.New.push_back(entry);
    TEntry old{f.Published};
    if (IdentityOf(f.Published, old)) record.Old.push_back(old);
  }
  for (const WideString& n : leftovers) {
    TEntry old{n};
    if (IdentityOf(n, old)) record.Old.push_back(old);
  }

  // Nothing of somebody else is replaced or removed, nor a second name of somebody else's removed:
  // found before anything is named, the publish fails leaving everything as it is.
  for (const TEntry& o : record.Old) {
    for (const WideString& name : {o.Name, PreviousName(o.Name)}) {
      if (IsForeign(name)) {
        inTheWay = name;
        return kEExist;
      }
    }
  }
  // A file that another program holds open without shared deletion (Windows) can be neither
  // replaced nor, through a second name, removed until it is closed: found before anything is
  // named, the publish fails leaving nothing behind. Renamed onto itself, a file that can be
  // replaced stays as it is (POSIX: nothing is done).
  for (const TEntry& o : record.Old) {
    if (platform::RenameFile(o.Name, o.Name, true) == kEBusy) {
      inTheWay = o.Name;
      return kEBusy;
    }
  }
  // Every file about to be replaced or removed keeps a second name until the set is in place.
  for (size_t i = 0; i < record.Old.size(); ++i) {
    const TEntry& o = record.Old[i];
    const WideString previous = PreviousName(o.Name);
    // A second name left by an earlier run, never written through; one that cannot be removed
    // fails the link below.
    (void)platform::RemoveFile(previous);
    int err = platform::LinkFile(o.Name, previous);
    if (err == 0 && !Holds(previous, o)) err = kEExist;  // the name changed hands meanwhile
    if (err != 0) {
      inTheWay = err == kEExist ? previous : o.Name;
      record.Old.resize(i);  // the second names made so far
      RemovePrevious(record.Old);
      return err;
    }
  }
  int err = WriteRecord(recordName, record);
  if (err == kEExist) inTheWay = recordName;
  if (err == 0) err = platform::SyncFolder(folder);
  if (err != 0) {
    // Best effort: the error returned is what the caller reports.
    if (inTheWay.empty()) (void)platform::RemoveFile(recordName);
    RemovePrevious(record.Old);
    return err;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const TPublishedFile& f = files[i];
    const TPublishRenameFault fault = gRenameFault.load();
    int renameErr = fault != nullptr ? fault(i) : 0;
    if (renameErr == 0) renameErr = platform::RenameFile(f.Unpublished, f.Published, true);
    if (renameErr != 0) {
      inTheWay = f.Published;
      // A previous file that could not be put back keeps its second name and the record: the next
      // pack of the name completes the roll-back.
      if (RollBack(record) == 0) {
        RemovePrevious(record.Old);
        (void)platform::RemoveFile(recordName);  // a record left names a rolled-back set: repaired
      }
      (void)platform::SyncFolder(folder);  // the rename's error is the one reported
      return renameErr;
    }
  }
  published = true;
  if (const TPublishRenameFault fault = gRenameFault.load()) fault(files.size());
  if (int removeErr = RemoveReplaced(record)) return removeErr;  // published; the record stays
  RemovePrevious(record.Old);
  if (int syncErr = platform::SyncFolder(folder)) return syncErr;  // published; the record stays
  // A record that cannot be removed names a complete set: the next pack of the name removes it.
  (void)platform::RemoveFile(recordName);
  return platform::SyncFolder(folder);
}

int RepairInterruptedPublish(const WideString& archiveName, const TPublishLock& held, WideString* inTheWay) {
  const WideString recordName = PublishRecordName(archiveName);
  if (!held.Covers(archiveName)) {
    if (inTheWay != nullptr) *inTheWay = PublishLockName(archiveName);
    return kEInval;
  }
  if (!Exists(recordName)) return 0;
  TRecord record;
  if (!ReadRecord(archiveName, recordName, record)) {
    // Left as it is: another user's record (EEXIST), or one of this user's that cannot be read as
    // this program writes it (EINVAL): nothing it may name is touched on a guess.
    platform::FileStatus status;
    if (inTheWay != nullptr) *inTheWay = recordName;
    return RecordIsOwn(recordName, status) ? kEInval : kEExist;
  }
  // Complete when every new file stands under its name.
  bool complete = true;
  for (const TEntry& n : record.New) complete = complete && Holds(n.Name, n);
  // What cannot be done now stays named by the record, for the next attempt.
  if (int err = complete ? RemoveReplaced(record) : RollBack(record)) return err;
  RemovePrevious(record.Old);
  if (int err = platform::SyncFolder(PathPartOf(archiveName))) return err;
  // A record that cannot be removed names a complete set: the next pack of the name removes it.
  (void)platform::RemoveFile(recordName);
  return platform::SyncFolder(PathPartOf(archiveName));
}

WideString ForeignPublishFile(const WideString& archiveName) {
  const WideString folder = PathPartOf(archiveName);
  const WideString base = NamePartOf(SetName(archiveName));
  const WideString record = NamePartOf(PublishRecordName(archiveName));
  WideString found;
  // A folder that cannot be listed has nothing found here: what the publish meets fails it then.
  (void)platform::ListDirectory(
      folder.empty() ? u"." : folder, [&](const WideString& entry, const platform::FileStatus&) {
        if (entry != record && IsPublishWorkName(entry, base) && IsForeign(folder + entry))
          found = folder + entry;
        return found.empty();
      });
  return found;
}

void SetPublishRenameFault(TPublishRenameFault fault) {
  gRenameFault = fault;
}
