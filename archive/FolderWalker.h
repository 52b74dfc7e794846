// TFolderWalker: the one walk over a folder tree that packing and release manifests share, and
// the one place that decides what a patch cannot carry faithfully.
//
// Folders are opened relative to their parent's descriptor, so depth is not limited by the
// length of a path, nor by the number of descriptors a process may hold: below kHeldLevels a
// folder gives its descriptor up while a subfolder is walked and takes it again afterwards. The walk fails,
// naming the entry, on: a folder or entry that cannot be read, a broken link, a FIFO, socket or device, a
// name that is not UTF-8 (it could not be stored as it is), a link whose target lies outside the walked
// folder (unless such links are to be followed), and a folder reached a second time (a loop, or links that
// lead to it again).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveTypes.h"

namespace platform {
struct FileStatus;
class UniqueFd;
}  // namespace platform

struct TWalkEntry {
  WideString Path;  // below the walked folder, "\" between names
  WideString Name;  // the last name
  bool Folder = false;
  int64_t Size = 0;
  uint64_t LastWrite = 0;   // FILETIME ticks
  uint32_t Attributes = 0;  // Windows bits, as the archive stores them
  uint64_t Device = 0, Inode = 0;
  int64_t ChangeNs = 0;  // status-change time
};

class TFolderWalker {
 public:
  // What a file entry must match to be visited; folders are always visited.
  using TMatch = std::function<bool(const WideString& name)>;
  // Whether an entry of a folder is to be passed over unseen (the archive being written, in its
  // own folder): the folder's identity and the name.
  using TSkip = std::function<bool(uint64_t folderDevice, uint64_t folderInode, const WideString& name)>;
  // Called for every folder (before what it holds) and every matching file; false stops the walk.
  using TVisit = std::function<bool(const TWalkEntry& entry)>;

  TFolderWalker(const WideString& root, bool followOutsideLinks)
      : FRoot(root), FFollowOutside(followOutsideLinks) {}

  // Walks the folder (into sub-folders when recurse). False when it failed (see below) or visit
  // stopped it. A root that is missing or no folder fails with kErrFileNotFound.
  bool Walk(bool recurse, const TMatch& match, const TSkip& skip, const TVisit& visit);
  // Checks one entry named exactly (a file or folder, a path below the root): that it exists
  // and passes the same rules. False with the failure set.
  bool CheckOne(const WideString& relative, TWalkEntry& entry);

  // The component's message code (0 when the walk did not fail), the entry concerned (as a
  // path under the root, or the root) and its OS error.
  int FailCode = 0;
  WideString FailName;
  int FailError = 0;

  // A name as the operator reads it: bytes that are not UTF-8 as \xNN.
  static WideString EscapedName(const WideString& name);

 private:
  // Folders nearer the root than this are read as they are walked, by recursion, and hold their
  // descriptors (two each: the folder's and its listing's) while their subfolders are walked; deeper
  // ones are walked by a loop, each listed whole first and holding no descriptor while a subfolder
  // is walked, so neither descriptors nor the stack limit the depth.
  static constexpr size_t kHeldLevels = 64;

  bool WalkFolder(platform::UniqueFd& fd, const WideString& relative, size_t depth, bool recurse,
                  const TMatch& match, const TSkip& skip, const TVisit& visit);
  bool WalkDeep(platform::UniqueFd& top, const WideString& relative, bool recurse, const TMatch& match,
                const TSkip& skip, const TVisit& visit);
  // The rules and the visit of one entry of a folder: false when the walk stops; descend when the
  // entry is a folder to walk into. path receives the entry's path below the root.
  bool Accept(int dirFd, const platform::FileStatus& self, const WideString& relative, const WideString& name,
              const platform::FileStatus& status, const TMatch& match, const TSkip& skip, const TVisit& visit,
              WideString& path, bool& descend);
  bool Reopen(platform::UniqueFd& fd, const platform::FileStatus& self, const WideString& relative,
              const platform::UniqueFd& child);
  bool Fail(int code, const WideString& relative, int error);
  bool LeavesRoot(int dirFd, const WideString& name, int& error);
  bool Admit(int dirFd, const WideString& relative, const WideString& name,
             const platform::FileStatus& status);
  static void Fill(TWalkEntry& entry, const WideString& relative, const WideString& name,
                   const platform::FileStatus& status);

  WideString FRoot;
  bool FFollowOutside;
  std::string FResolvedRoot;
  std::vector<std::pair<uint64_t, uint64_t>> FSeen;  // folders entered (device, inode)
  // The deepest folder that keeps its descriptor throughout (at depth kHeldLevels - 1), and the
  // names from the root down to the folder being walked: a folder below the anchor that cannot
  // come back through its subfolder's ".." (the subfolder was reached through a link) is opened
  // again down from the anchor.
  const platform::UniqueFd* FAnchor = nullptr;
  std::vector<WideString> FNames;
};
