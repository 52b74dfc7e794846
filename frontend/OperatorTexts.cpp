#include "OperatorTexts.h"

#include "DisplayPath.h"
#include "Messages.h"

std::string FailureText(const TPackFailure& failure) {
  std::string text;
  WideString file = failure.Archive;
  if (failure.ArchiveNotCreated) {
    text = kMessages[kErrCouldNotCreateFile];
  } else if (failure.Code != 0) {
    // An entry that could not be packed, the item or file that failed the check, or the folder.
    text = kMessages[failure.Code];
    file = failure.Path;
  } else {
    text = "7-Zip 0x" + CrcText(uint32_t(failure.Status));
  }
  text += "\n" + ShownPath(file);
  // The file the library stopped on: the one a read failed on, else the one it started last.
  const WideString& current = !failure.ReadFile.empty() ? failure.ReadFile : failure.Item;
  if (!failure.ArchiveNotCreated && failure.Code == 0 && !current.empty())
    text += "\n当前文件: " + ShownPath(current);
  if (failure.SystemError != 0) text += "\n" + TSevenZip::SystemErrorText(failure.SystemError);
  return text;
}

std::string ShownPath(const WideString& path) {
  return DisplayPath(path);
}

WideString ComponentPath(const std::string& path) {
  return TSevenZip::PathFromSystem(path);
}

std::string CrcText(int64_t crc) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint64_t magnitude = crc < 0 ? 0 - uint64_t(crc) : uint64_t(crc);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  if (crc < 0) digits.insert(digits.begin(), '-');
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}
