/*
 * Every path is checked for a folder before the drop position counts, so {"a.txt", "rel"} with rel
 * a folder gives SourceField "rel".
 */
#include "DropRule.h"

#include "ArchiveName.h"

TDropChoice ChooseDropTarget(const std::vector<std::string>& paths, bool overArchiveField,
                             const std::function<bool(const std::string&)>& isFolder) {
  for (const std::string& path : paths)
    if (isFolder(path)) return {TDropTarget::SourceField, path};
  if (paths.size() == 1 && overArchiveField)
    return {TDropTarget::ArchiveField, WithArchiveExtension(paths.front())};
  return {};
}
