// Folders and files dropped on the window from Explorer, and what they fill: the message's block
// read into paths, and the choice of field made by the windows' one rule (DropRule.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DropRule.h"

struct HDROP__;

struct TDroppedItems {
  std::vector<std::wstring> Paths;  // in the order Explorer gives them
  long X = 0, Y = 0;                // where they were let go, in the window's client coordinates
  bool InClientArea = false;        // false: over the frame or the title bar
};

// Reads a WM_DROPFILES block and releases it (the receiver owns it).
TDroppedItems TakeDroppedItems(HDROP__* drop);

// The windows' drop rule (ChooseDropTarget) on the system's wide paths.
struct TWideDropChoice {
  TDropTarget Target = TDropTarget::None;
  std::wstring Text;  // what the field then holds
};
TWideDropChoice ChooseDropTarget(const std::vector<std::wstring>& paths, bool overArchiveField,
                                 const std::function<bool(const std::wstring&)>& isFolder);

// Whether the path names an existing folder (links followed).
bool IsExistingFolder(const std::wstring& path);
