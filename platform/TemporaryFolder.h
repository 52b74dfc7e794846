// A private folder for a job's files that no one else may see or change: created empty, readable
// and writable by this user only, in $TMPDIR (/tmp by default), and removed with all it holds.
#pragma once

#include <string>

namespace platform {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();  // removes the folder and everything in it
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  int Error() const { return FError; }                  // the OS error of the creation, 0 when it was made
  const std::u16string& Path() const { return FPath; }  // the component's path of the folder

 private:
  std::u16string FPath;
  int FError = 0;
};

}  // namespace platform
