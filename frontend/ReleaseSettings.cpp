/*
 * Moves the three release settings between the window's settings text and TReleaseSettings, and
 * checks that each set value names something usable. The key is checked by actually reading it,
 * and a failed read is sorted into a fault for the operator. The archive and the release path are
 * checked with a stat of what they name now.
 */
#include "ReleaseSettings.h"

#include "FileSystem.h"
#include "KeyFiles.h"
#include "SevenZip.h"
#include "SigningError.h"
#include "WindowSigning.h"

namespace {

// What a path names now; false when nothing can be examined there.
bool Examine(const std::string& path, platform::EntryKind& kind) {
  platform::FileStatus status;
  // The path is converted to the component's form first, as every path field gives the system's
  // bytes.
  if (platform::StatPath(TSevenZip::PathFromSystem(path), status) != 0) return false;
  kind = status.Kind;
  return true;
}

std::string KeyFault(const std::string& keyFile) {
  // A key that reads without a TSigningError needs no further checks; only a failed read is sorted
  // into a fault.
  try {
    ReadSecretKeyFile(keyFile);
    return std::string();
  } catch (const TSigningError&) {
  }
  switch (KeyFileFault(keyFile)) {
    case TKeyFault::Unreadable:
      return "签名私钥文件不存在或无法读取：" + keyFile;
    case TKeyFault::Foreign:
      return "签名私钥文件属于其他用户（" + KeyFileOwner(keyFile) + "），请用当前用户自己的私钥：" + keyFile;
    case TKeyFault::Exposed:
      return "签名私钥文件可以被其他用户读取或修改，请用 chmod 600 只让自己读写它：" + keyFile;
    // Any other fault, including one KeyFileFault cannot name, is reported as a key that is not
    // valid.
    default:
      return "签名私钥文件不是有效的 minisign 私钥（请用 patchpacker keygen 生成）：" + keyFile;
  }
}

}  // namespace

TReleaseSettings ReadReleaseSettings(const TWindowSettings& settings) {
  // The braces follow the struct's field order: SigningKey, ReuseArchive, then SinceRelease.
  return {settings.Value(kSigningKeySetting), settings.Value(kReuseArchiveSetting),
          settings.Value(kSinceReleaseSetting)};
}

void WriteReleaseSettings(TWindowSettings& settings, const TReleaseSettings& release) {
  const std::pair<const char*, const std::string*> values[] = {{kSigningKeySetting, &release.SigningKey},
                                                               {kReuseArchiveSetting, &release.ReuseArchive},
                                                               {kSinceReleaseSetting, &release.SinceRelease}};
  for (const auto& [name, value] : values) {
    if (value->empty())
      settings.Remove(name);
    else
      settings.SetValue(name, *value);
  }
}

std::string ReleaseSettingsFault(const TReleaseSettings& release) {
  // One kind is reused by both checks; each Examine that succeeds overwrites it before it is read.
  platform::EntryKind kind = platform::EntryKind::Regular;
  // The checks run in field order, and the first fault found is the one returned.
  if (!release.SigningKey.empty()) {
    const std::string fault = KeyFault(release.SigningKey);
    if (!fault.empty()) return fault;
  }
  if (!release.ReuseArchive.empty() &&
      (!Examine(release.ReuseArchive, kind) || kind != platform::EntryKind::Regular))
    return "上一个完整压缩包不存在或不是文件：" + release.ReuseArchive;
  // Unlike the reuse archive, the release may be a regular file (its manifest) or a folder.
  if (!release.SinceRelease.empty() &&
      (!Examine(release.SinceRelease, kind) ||
       (kind != platform::EntryKind::Regular && kind != platform::EntryKind::Directory)))
    return "补丁所对照的上一版本（发布清单或文件夹）不存在：" + release.SinceRelease;
  return std::string();
}
