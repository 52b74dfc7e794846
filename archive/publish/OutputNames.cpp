#include "OutputNames.h"

#include "ItemDigests.h"
#include "WidePath.h"

namespace {

const WideString kUnpublishedPrefix = u".partial-";
const WideString kPreviousPrefix = u".previous-";
const WideString kRecordPrefix = u".publish-";
const WideString kLockPrefix = u".lock-";

// Whether text, from position at, is a volume suffix: "." and three or more digits.
bool IsVolumeSuffix(const WideString& text, size_t at) {
  if (at == text.size()) return true;
  if (text[at] != u'.' || text.size() - at < 4) return false;
  for (size_t i = at + 1; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

bool IsNameOrVolume(const WideString& entry, const WideString& base) {
  return entry.size() >= base.size() && entry.compare(0, base.size(), base) == 0 &&
         IsVolumeSuffix(entry, base.size());
}

}  // namespace

WideString UnpublishedName(const WideString& name) {
  return PathPartOf(name) + kUnpublishedPrefix + NamePartOf(name);
}

bool IsOutputFileName(const WideString& entry, const WideString& archiveBase,
                      const WideString& companionSuffix) {
  if (archiveBase.empty()) return false;
  WideString name = entry;
  if (!companionSuffix.empty() && name.size() > companionSuffix.size() &&
      name.compare(name.size() - companionSuffix.size(), companionSuffix.size(), companionSuffix) == 0)
    name.erase(name.size() - companionSuffix.size());
  // The archive's digests, and their companion.
  if (WideString archive = ArchiveOfDigests(name); !archive.empty()) name = archive;
  if (entry == NamePartOf(PublishRecordName(archiveBase)) ||
      entry == NamePartOf(PublishLockName(archiveBase)))
    return true;
  for (const WideString& prefix : {WideString(), kUnpublishedPrefix, kPreviousPrefix})
    if (IsNameOrVolume(name, prefix + archiveBase)) return true;
  return false;
}

WideString SetName(const WideString& archiveName) {
  WideString base = archiveName;
  // The record of a volume set is named after the set, so "x.z.001" finds the record of "x.z".
  size_t dot = base.rfind(u'.');
  if (dot != WideString::npos && base.size() - dot >= 4 &&
      base.find_first_not_of(u"0123456789", dot + 1) == WideString::npos)
    base.erase(dot);
  return base;
}

WideString PublishRecordName(const WideString& archiveName) {
  const WideString base = SetName(archiveName);
  return PathPartOf(base) + kRecordPrefix + NamePartOf(base);
}

WideString PublishLockName(const WideString& archiveName) {
  const WideString base = SetName(archiveName);
  return PathPartOf(base) + kLockPrefix + NamePartOf(base);
}

bool IsPublishWorkName(const WideString& entry, const WideString& archiveBase) {
  // The prefix, then the archive's name, alone or followed by a dot: its volumes, its digests and
  // their companions, whatever the companions' suffix.
  for (const WideString& prefix : {kUnpublishedPrefix, kPreviousPrefix, kRecordPrefix, kLockPrefix}) {
    const WideString start = prefix + archiveBase;
    if (entry.size() >= start.size() && entry.compare(0, start.size(), start) == 0 &&
        (entry.size() == start.size() || entry[start.size()] == u'.'))
      return true;
  }
  return false;
}

WideString PreviousName(const WideString& name) {
  return PathPartOf(name) + kPreviousPrefix + NamePartOf(name);
}
