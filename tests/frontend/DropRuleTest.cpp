/*
 * Feeds ChooseDropTarget lists of dropped paths and checks which field each drop fills and with
 * what text, using a stub that says which paths are folders.
 */
#include <gtest/gtest.h>

#include <set>

#include "DropRule.h"

namespace {

TEST(DropRule, TheFirstFolderFillsTheSourceAndOneFileOverTheArchiveFieldNamesTheArchive) {
  const std::set<std::string> folders = {"/srv/release", "/srv/other"};
  // Answers from the set alone, so nothing is looked up on disk and every path not listed counts
  // as a file.
  const auto isFolder = [&](const std::string& path) { return folders.count(path) != 0; };
  struct Case {
    std::vector<std::string> paths;
    bool overArchiveField;
    TDropTarget target;
    std::string text;
  };
  // A file over the archive field keeps its name if it ends in .z and gains .z otherwise
  // (/srv/notes.txt becomes /srv/notes.txt.z); two files, or no path at all, choose nothing.
  const Case cases[] = {
      {{"/srv/release"}, false, TDropTarget::SourceField, "/srv/release"},
      {{"/srv/release"}, true, TDropTarget::SourceField, "/srv/release"},  // a folder names no archive
      // A selection dragged from the file manager: its first folder, wherever it lands.
      {{"/srv/notes.txt", "/srv/other", "/srv/release"}, false, TDropTarget::SourceField, "/srv/other"},
      {{"/srv/old.z"}, true, TDropTarget::ArchiveField, "/srv/old.z"},
      {{"/srv/notes.txt"}, true, TDropTarget::ArchiveField, "/srv/notes.txt.z"},
      {{"/srv/notes.txt"}, false, TDropTarget::None, ""},  // a file is no source
      {{"/srv/a.z", "/srv/b.z"}, true, TDropTarget::None, ""},
      {{}, true, TDropTarget::None, ""},
  };
  for (const Case& c : cases) {
    const TDropChoice choice = ChooseDropTarget(c.paths, c.overArchiveField, isFolder);
    // The targets are compared as ints so that a mismatch prints as numbers, with the expected
    // text naming the case.
    EXPECT_EQ(int(choice.Target), int(c.target)) << c.text;
    EXPECT_EQ(choice.Text, c.text);
  }
}

}  // namespace
