// The component's message table, indexed by ErrCode.
#pragma once

constexpr int kMessageCount = 32;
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
  // Packing refuses what it cannot pack faithfully, and what changed under it.
  kErrCouldNotReadFolder = 12,
  kErrCouldNotExamine = 13,
  kErrBrokenLink = 14,
  kErrNotRegularFile = 15,
  kErrFileChanged = 16,
  kErrArchiveMismatch = 17,  // the new archive's items are not the files gathered
  // Names, links and targets as Linux has them.
  kErrLinkLeavesFolder = 18,
  kErrFolderRevisited = 19,
  kErrNameNotUtf8 = 20,
  kErrTargetNotRegular = 21,
  kErrTemporaryTaken = 22,
  kErrPublishedNotFlushed = 23,  // the archive is published, but may not survive a power loss
  kErrPublishInterrupted = 24,
  // The archive a pack reuses items of.
  kErrPreviousNotArchive = 25,   // missing, unreadable, damaged, or no 7z archive
  kErrPreviousNotReusable = 26,  // solid, encrypted, or not LZMA
  kErrPreviousVolumeSet = 27,
  // Another user's file under a name the publish needs (a record, a second name, a companion).
  kErrPublishBlocked = 28,
  // Names a launcher on Windows cannot extract as they were packed.
  kErrNameNotForWindows = 29,  // a device's name (CON, NUL, ...), or a name ending in a dot or a space
  kErrCaseTwins = 30,          // a name that differs from another only by case
  // Another packer holds the archive's name (TSevenZip::BusyHolder names its process).
  kErrArchiveBusy = 31,
};
