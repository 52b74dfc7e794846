/*
 * Walks a folder tree through open directory descriptors and admits each entry under fixed rules.
 * A name must be valid UTF-8 and holdable on Windows, and must not be unreadable, a dangling link
 * or a special file. A link must not resolve outside the root unless following is allowed. Walk
 * resets the state and recurses through WalkFolder, keeping one descriptor per level up to
 * kHeldLevels. Below that, WalkDeep lists each folder whole and holds a single descriptor,
 * climbing back through Reopen with FNames and FAnchor. The callbacks skip, match and visit decide
 * what is passed over, matched and taken; visit returning false stops the walk. The first failure
 * is kept in FailCode, FailName and FailError.
 */
#include "FolderWalker.h"

#include <algorithm>

#include "FileSystem.h"
#include "Messages.h"
#include "NativeNames.h"
#include "UniqueFd.h"
#include "WidePath.h"
#include "WindowsNames.h"

namespace {

bool IsLoneSurrogate(const WideString& s, size_t i) {
  char16_t c = s[i];
  // A high surrogate is lone unless a low one follows it, and a low surrogate is lone unless a
  // high one precedes it.
  if (c >= 0xD800 && c <= 0xDBFF) return !(i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF);
  if (c >= 0xDC00 && c <= 0xDFFF) return !(i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF);
  return false;
}

// A name that is valid UTF-8: no lone surrogate but the one that carries U+F05C.
bool IsExactName(const WideString& name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (IsLoneSurrogate(name, i) && name[i] != platform::kF05CInName) return false;
  return true;
}

WideString Join(const WideString& relative, const WideString& name) {
  return relative.empty() ? name : relative + u'\\' + name;
}

}  // namespace

WideString TFolderWalker::EscapedName(const WideString& name) {
  WideString out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 0xDC80 && name[i] <= 0xDCFF && IsLoneSurrogate(name, i)) {
      static const char16_t* const kHex = u"0123456789ABCDEF";
      unsigned byte = name[i] - 0xDC00;
      out += u"\uF05Cx";  // a "\" that is part of the name, not a separator
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += name[i];
    }
  }
  return out;
}

bool TFolderWalker::Fail(int code, const WideString& relative, int error) {
  // The first failure is kept. The result is always false, so callers can write return Fail(...).
  if (FailCode == 0) {
    FailCode = code;
    // FailName is the root joined with the relative path, or the root alone, and then escaped.
    FailName = EscapedName(relative.empty() ? FRoot : WithTrailingBackslash(FRoot) + relative);
    FailError = error;
  }
  return false;
}

void TFolderWalker::Fill(TWalkEntry& entry, const WideString& relative, const WideString& name,
                         const platform::FileStatus& status) {
  entry.Path = relative;
  entry.Name = name;
  entry.Folder = status.Kind == platform::EntryKind::Directory;
  entry.Size = status.Size;
  entry.LastWrite = status.LastWrite;
  entry.Attributes = status.Attributes;
  entry.Device = status.Device;
  entry.Inode = status.Inode;
  entry.ChangeNs = status.ChangeNs;
}

bool TFolderWalker::LeavesRoot(int dirFd, const WideString& name, int& error) {
  error = 0;
  if (FFollowOutside) return false;
  // The root is resolved once and cached. A resolution error counts as leaving the root, and the
  // error is passed back.
  if (FResolvedRoot.empty() && (error = platform::ResolvedPath(FRoot, FResolvedRoot)) != 0) return true;
  std::string target;
  if ((error = platform::ResolvedPathAt(dirFd, name, target)) != 0) return true;
  const std::string& root = FResolvedRoot;
  if (target == root) return false;
  const std::string prefix = root == "/" ? root : root + "/";
  // The target stays inside when it equals the root or begins with the root plus "/". For example,
  // root "/a/b" and target "/a/bc" fail the prefix "/a/b/" and so leave.
  return target.compare(0, prefix.size(), prefix) != 0;
}

// The rules every entry passes, whatever it is.
bool TFolderWalker::Admit(int dirFd, const WideString& relative, const WideString& name,
                          const platform::FileStatus& status) {
  // The name checks come before the kind checks, so a bad name is reported even for an unreadable
  // entry.
  if (!IsExactName(name)) return Fail(kErrNameNotUtf8, relative, 0);
  if (!WindowsCanHoldName(name)) return Fail(kErrNameNotForWindows, relative, 0);
  switch (status.Kind) {
    case platform::EntryKind::Unreadable:
      return Fail(kErrCouldNotExamine, relative, status.Error);
    case platform::EntryKind::DanglingLink:
      return Fail(kErrBrokenLink, relative, 2 /* ENOENT */);
    case platform::EntryKind::Special:
      return Fail(kErrNotRegularFile, relative, 0);
    default:
      break;
  }
  int error = 0;
  // Only links are resolved; a plain entry cannot leave the root.
  if (status.Link && LeavesRoot(dirFd, name, error)) return Fail(kErrLinkLeavesFolder, relative, error);
  return true;
}

bool TFolderWalker::Walk(bool recurse, const TMatch& match, const TSkip& skip, const TVisit& visit) {
  platform::UniqueFd fd;
  platform::FileStatus self;
  // ENOENT and ENOTDIR map to "file not found", which CollectFiles does not treat as a failure.
  if (int err = platform::OpenDirectory(FRoot, fd))
    return Fail(err == 2 /* ENOENT */ || err == 20 /* ENOTDIR */ ? kErrFileNotFound : kErrCouldNotReadFolder,
                WideString(), err);
  if (int err = platform::StatHandle(fd.Get(), self)) return Fail(kErrCouldNotReadFolder, WideString(), err);
  // FSeen starts with the root's own identity, so a link leading back to the root counts as a
  // revisit.
  FSeen.assign(1, {self.Device, self.Inode});
  FAnchor = nullptr;
  FNames.clear();
  return WalkFolder(fd, WideString(), 0, recurse, match, skip, visit);
}

bool TFolderWalker::Accept(int dirFd, const platform::FileStatus& self, const WideString& relative,
                           const WideString& name, const platform::FileStatus& status, const TMatch& match,
                           const TSkip& skip, const TVisit& visit, WideString& path, bool& descend) {
  descend = false;
  // Skip sees the identity of the containing folder, not of the entry itself.
  if (skip && skip(self.Device, self.Inode, name)) return true;
  path = Join(relative, name);
  const bool folder = status.Kind == platform::EntryKind::Directory;
  // Folders and unreadable entries bypass match. Folders are therefore always entered, and
  // unreadable entries always reach Admit and fail there.
  if (!folder && status.Kind != platform::EntryKind::Unreadable && match && !match(name)) return true;
  if (!Admit(dirFd, path, name, status)) return false;
  TWalkEntry walked;
  Fill(walked, path, name, status);
  if (folder) {
    const std::pair<uint64_t, uint64_t> id{status.Device, status.Inode};
    // Each folder identity is allowed once per walk, so a loop through links fails instead of
    // recursing forever.
    if (std::find(FSeen.begin(), FSeen.end(), id) != FSeen.end()) return Fail(kErrFolderRevisited, path, 0);
    FSeen.push_back(id);
  }
  if (!visit(walked)) return false;
  descend = folder;
  return true;
}

bool TFolderWalker::WalkFolder(platform::UniqueFd& fd, const WideString& relative, size_t depth, bool recurse,
                               const TMatch& match, const TSkip& skip, const TVisit& visit) {
  // At depth kHeldLevels the walk switches to WalkDeep. The descriptor at depth kHeldLevels - 1
  // becomes FAnchor, the folder from which Reopen descends again.
  if (depth >= kHeldLevels) return WalkDeep(fd, relative, recurse, match, skip, visit);
  platform::FileStatus self;
  if (int err = platform::StatHandle(fd.Get(), self)) return Fail(kErrCouldNotReadFolder, relative, err);
  if (depth + 1 == kHeldLevels) FAnchor = &fd;
  bool stopped = false;
  int err =
      platform::ListDirectoryAt(fd.Get(), [&](const WideString& name, const platform::FileStatus& status) {
        WideString path;
        bool descend = false;
        // stopped tells a stop caused by the callback apart from an error of the listing itself.
        if (!Accept(fd.Get(), self, relative, name, status, match, skip, visit, path, descend))
          return stopped = true, false;
        if (!descend || !recurse) return true;
        platform::UniqueFd child;
        if (int childErr = platform::OpenDirectoryAt(fd.Get(), name, child))
          return Fail(kErrCouldNotReadFolder, path, childErr), stopped = true, false;
        // FNames holds the names from the root down to the current folder; Reopen retraces them.
        FNames.push_back(name);
        const bool walked = WalkFolder(child, path, depth + 1, recurse, match, skip, visit);
        FNames.pop_back();
        return walked || (stopped = true, false);
      });
  // After a stop the listing error is not examined; the failure, if any, has already been stored.
  if (stopped) return false;
  if (err != 0) return Fail(kErrCouldNotReadFolder, relative, err);
  return true;
}

bool TFolderWalker::WalkDeep(platform::UniqueFd& top, const WideString& relative, bool recurse,
                             const TMatch& match, const TSkip& skip, const TVisit& visit) {
  struct TFrame {
    platform::FileStatus Self;
    WideString Relative;
    std::vector<std::pair<WideString, platform::FileStatus>> Entries;
    size_t Next = 0;
  };
  std::vector<TFrame> frames;
  // The caller's descriptor is taken over, leaving the caller's child empty.
  platform::UniqueFd fd = std::move(top);  // the folder of the innermost frame, or of the next one
  // Lists the folder fd holds whole, as the innermost frame.
  auto enter = [&](const WideString& folder) {
    TFrame frame;
    frame.Relative = folder;
    if (int err = platform::StatHandle(fd.Get(), frame.Self))
      return Fail(kErrCouldNotReadFolder, folder, err);
    int err =
        platform::ListDirectoryAt(fd.Get(), [&](const WideString& name, const platform::FileStatus& status) {
          frame.Entries.emplace_back(name, status);
          return true;
        });
    if (err != 0) return Fail(kErrCouldNotReadFolder, folder, err);
    frames.push_back(std::move(frame));
    return true;
  };
  if (!enter(relative)) return false;
  // outer is the depth of FNames on entry, which is restored once every frame is done.
  const size_t outer = FNames.size();
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Next == frame.Entries.size()) {
      // This folder is done: back to its parent, if it is one of these frames.
      platform::UniqueFd done = std::move(fd);
      frames.pop_back();
      if (frames.empty()) break;
      // This drops the name of the folder just finished. The top frame's name is left, for the
      // caller to pop.
      FNames.pop_back();
      if (!Reopen(fd, frames.back().Self, frames.back().Relative, done)) return false;
      continue;
    }
    // Next advances before Accept, so the frame resumes after this entry when it is returned to.
    const auto& [name, status] = frame.Entries[frame.Next++];
    WideString path;
    bool descend = false;
    if (!Accept(fd.Get(), frame.Self, frame.Relative, name, status, match, skip, visit, path, descend))
      return false;
    if (!descend || !recurse) continue;
    // Into the subfolder; this folder's descriptor is let go until the subfolder is done.
    platform::UniqueFd child;
    if (int err = platform::OpenDirectoryAt(fd.Get(), name, child))
      return Fail(kErrCouldNotReadFolder, path, err);
    fd = std::move(child);
    FNames.push_back(name);
    if (!enter(path)) return false;
  }
  FNames.resize(outer);
  return true;
}

bool TFolderWalker::Reopen(platform::UniqueFd& fd, const platform::FileStatus& self,
                           const WideString& relative, const platform::UniqueFd& child) {
  auto same = [&](const platform::UniqueFd& again) {
    platform::FileStatus status;
    return platform::StatHandle(again.Get(), status) == 0 && status.Device == self.Device &&
           status.Inode == self.Inode;
  };
  // ".." is accepted only when its identity equals the parent's recorded one. A folder entered
  // through a link has a different "..".
  if (platform::OpenDirectoryAt(child.Get(), u"..", fd) == 0 && same(fd)) return true;
  // The subfolder was reached through a link: down again from the anchor, name by name.
  fd.Reset();
  // With no anchor, the error is 9 (EBADF) and nothing is reopened.
  int err = FAnchor == nullptr ? 9 /* EBADF */ : 0;
  platform::UniqueFd at;
  // This descends from FAnchor through FNames[kHeldLevels - 1] onward, one name per level, down to
  // the parent of the folder just left.
  for (size_t i = kHeldLevels - 1; err == 0 && i < FNames.size(); ++i) {
    platform::UniqueFd next;
    err = platform::OpenDirectoryAt(i + 1 == kHeldLevels ? FAnchor->Get() : at.Get(), FNames[i], next);
    at = std::move(next);
  }
  if (err == 0 && !same(at)) err = 116; /* ESTALE: the folder was moved or replaced during the walk */
  if (err != 0) return Fail(kErrCouldNotReadFolder, relative, err);
  fd = std::move(at);
  return true;
}

bool TFolderWalker::CheckOne(const WideString& relative, TWalkEntry& entry) {
  const WideString full = WithTrailingBackslash(FRoot) + relative;
  platform::FileStatus status;
  // An entry that cannot be stat'ed fails as "file not found", with the OS error kept.
  if (int err = platform::StatPath(full, status)) return Fail(kErrFileNotFound, relative, err);
  platform::UniqueFd parent;
  const WideString name = NamePartOf(full);
  // The parent is opened so that Admit can resolve a link relative to it.
  if (int err = platform::OpenDirectory(PathPartOf(full), parent))
    return Fail(kErrCouldNotExamine, relative, err);
  if (!Admit(parent.Get(), relative, name, status)) return false;
  Fill(entry, relative, name, status);
  return true;
}
