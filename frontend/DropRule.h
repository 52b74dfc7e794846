// What items dropped on a window fill, the same in both windows: the first dropped folder fills
// the source field, wherever it lands, so an operator who drags a selection from the file manager
// (the release folder with a stray file beside it) gets the folder rather than a refusal. With no
// folder among them, one file let go over the archive-name field names the archive (".z"
// appended as the save dialog does); anything else fills nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class TDropTarget { None, SourceField, ArchiveField };

struct TDropChoice {
  TDropTarget Target = TDropTarget::None;
  std::string Text;  // what the field then holds
};

// paths are the dropped items in the order the system gives them (UTF-8); isFolder tells whether
// one names an existing folder.
TDropChoice ChooseDropTarget(const std::vector<std::string>& paths, bool overArchiveField,
                             const std::function<bool(const std::string&)>& isFolder);
