// The component's message table, indexed by ErrCode.
#pragma once

constexpr int kMessageCount = 12;
extern const char* const kMessages[kMessageCount];

enum : int {
  kErrSuccess = 0,
  kErrFileNotFound = 1,
  kErrDataError = 2,
  kErrCrcError = 3,
  kErrUnsupportedMethod = 4,
  kErrIndexOutOfRange = 5,
  kErrUserCanceled = 6,
  kErrNotSfxArchive = 7,
  kErrSfxModuleNotFound = 8,
  kErrCouldNotCreateSfx = 9,
  kErrNoFilesToAdd = 10,
  kErrCouldNotCreateFile = 11,
};
