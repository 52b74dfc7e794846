// A fresh folder for the platform layer's file-system suites, removed with all it holds: its
// files, folders and links made and read with the system's own calls, so that what the platform
// layer reports is checked against the system, not against itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FileSystem.h"

#ifdef _WIN32
// Whether this Windows program runs under wine.
bool UnderWine();
// Under wine: runs a Unix command on the Unix names of Windows paths (wine runs Unix programs).
void RunUnix(const std::string& command, const std::wstring& first, const std::wstring& second = L"");
#endif

// The error a lock held elsewhere gives: a share mode refused on Windows, a lock taken on POSIX.
#ifdef _WIN32
constexpr int kLockHeld = 16;  // EBUSY
#else
constexpr int kLockHeld = 11;  // EWOULDBLOCK
#endif

class FileSystemTest : public ::testing::Test {
 protected:
  using Listing = std::vector<std::pair<std::u16string, platform::FileStatus>>;

  void SetUp() override;
  void TearDown() override;

  // A path inside the folder; relative names its parts with "/".
  std::u16string Path(const std::u16string& relative) const;
  void Write(const std::u16string& relative, const std::string& bytes) const;
  // The file's first bytes, or "<missing>".
  std::string Read(const std::u16string& relative) const;
  void MakeFolder(const std::u16string& relative) const;
  // Removes a file or an empty folder.
  void Remove(const std::u16string& relative) const;
  // Renames a file or folder, replacing a file under the new name.
  void Rename(const std::u16string& from, const std::u16string& to) const;
  // A second name for a file.
  void HardLink(const std::u16string& existing, const std::u16string& added) const;
  // Takes the write permission away (read-only on Windows) or gives it back.
  void SetReadOnly(const std::u16string& relative, bool readOnly) const;
  // A link at link to the folder target (full paths): a junction on Windows (under wine, which
  // has none, a symbolic link of the Unix side, which it shows as one), a symbolic link on POSIX.
  bool MakeLink(const std::u16string& link, const std::u16string& target) const;

  // The listing of a folder: name -> status.
  Listing List(const std::u16string& folder) const;
  static const platform::FileStatus* Find(const Listing& entries, const std::u16string& name);
  // A path as the system names it, for messages.
  static std::string Shown(const std::u16string& path);

  std::u16string Root;  // full path, no "\\?\" prefix
#ifdef _WIN32
  std::wstring WRoot;  // the same, as Win32 takes it
  // The Win32 forms of the helpers above: relative names its parts with "\".
  std::wstring Path(const std::wstring& relative) const {
    return WRoot + L"\\" + relative;
  }
  void Write(const std::wstring& relative, const std::string& bytes) const;
  std::string Read(const std::wstring& relative) const;
  void MakeFolder(const std::wstring& relative) const;
  bool MakeJunction(const std::wstring& link, const std::wstring& target) const;
  std::vector<std::pair<std::wstring, platform::FileStatus>> List(const std::wstring& folder) const;
  static const platform::FileStatus* Find(
      const std::vector<std::pair<std::wstring, platform::FileStatus>>& entries, const std::wstring& name);
#endif
};
