// Folders and files dropped on the window from Explorer, and what they fill: the message's block
// read into paths, and the choice of field made the way the Linux window makes it, with the first
// folder taken when several items are dropped at once, as Explorer lets an operator do.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct HDROP__;

struct TDroppedItems {
  std::vector<std::wstring> Paths;  // in the order Explorer gives them
  long X = 0, Y = 0;                // where they were let go, in the window's client coordinates
  bool InClientArea = false;        // false: over the frame or the title bar
};

// Reads a WM_DROPFILES block and releases it (the receiver owns it).
TDroppedItems TakeDroppedItems(HDROP__* drop);

enum class TDropTarget { None, SourceField, ArchiveField };
struct TDropChoice {
  TDropTarget Target = TDropTarget::None;
  std::wstring Text;  // what the field then holds
};

// The first dropped folder fills the source field, wherever it lands. With no folder, one file
// let go over the archive-name field names the archive (".z" appended as the save dialog does);
// anything else fills nothing.
TDropChoice ChooseDropTarget(const std::vector<std::wstring>& paths, bool overArchiveField,
                             const std::function<bool(const std::wstring&)>& isFolder);

// Whether the path names an existing folder (links followed).
bool IsExistingFolder(const std::wstring& path);
