// Owners and permissions: whose a file is, what a replacing file takes over from it, and files
// that only this user can have written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem.h"

namespace platform {
namespace {

std::u16string ParentOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return u".";
  return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace

bool BelongsToRightfulOwner(const std::u16string& path, const FileStatus& status) {
  if (status.Owner == ::geteuid()) return true;
  // Only the owner of a folder that others may write into has a say over its names.
  FileStatus folder;
  if (StatPath(ParentOf(path), folder) != 0) return false;
  return folder.Owner == status.Owner || (folder.Mode & 022) == 0;
}

void TakeOverOwnership(int fd, const std::u16string& path, const FileStatus& replaced) {
  // A file of somebody else in a folder that others may write into may have been put under the
  // name before the first publish, to be given the archive this process publishes.
  if (!BelongsToRightfulOwner(path, replaced)) return;
  // Owner and group only where this process may give them (root, or a group of its own); the
  // mode in any case, without set-id bits, which a changed owner would not keep.
  if (::fchown(fd, uid_t(replaced.Owner), gid_t(replaced.Group)) != 0 &&
      ::fchown(fd, uid_t(-1), gid_t(replaced.Group)) != 0) {
    // neither: the new file keeps this process's owner and group
  }
  if (::fchmod(fd, mode_t(replaced.Mode & 0777)) != 0) {
    // the mode the umask gave it stays
  }
}

uint32_t EffectiveUser() {
  return uint32_t(::geteuid());
}

bool WritableOnlyByMe(const FileStatus& status) {
  return !status.Link && status.Kind == EntryKind::Regular && status.Owner == uint32_t(::geteuid()) &&
         status.Links == 1 && (status.Mode & 022) == 0;
}

int RestrictToOwner(int fd) {
  return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

}  // namespace platform
