// Changes to a folder's names: second names (hard links), removals and renames, and flushing them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileSystem.h"
#include "NativeNames.h"

namespace platform {

int LinkFile(const std::u16string& existing, const std::u16string& newName) {
  return ::link(NativePath(existing).c_str(), NativePath(newName).c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::u16string& path) {
  return ::unlink(NativePath(path).c_str()) == 0 ? 0 : errno;
}

int RenameFile(const std::u16string& from, const std::u16string& to, bool replace) {
  std::string a = NativePath(from), b = NativePath(to);
  int r = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), replace ? 0 : RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (replace || errno != EINVAL) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing target just as well.
  if (::link(a.c_str(), b.c_str()) != 0) return errno;
  ::unlink(a.c_str());
  return 0;
}

int SyncFolder(const std::u16string& path) {
  // "." for an empty path, given as it is: GCC 12 takes assigning it to native for an overlapping
  // copy (a false -Wrestrict).
  const std::string native = NativePath(path);
  UniqueFd fd(::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // Some file systems cannot flush a folder; their renames are as safe as they get.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace platform
