/*
 * Reads a WM_DROPFILES block into wide paths and a drop point, then releases the block. It also
 * adapts the narrow drop rule to wide paths by narrowing each path and widening the results back.
 */
#include "DroppedItems.h"

#include <windows.h>
// windows.h first: the shell's header uses its types.
#include <shellapi.h>

#include "WideText.h"

TDroppedItems TakeDroppedItems(HDROP__* drop) {
  TDroppedItems items;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // A query with a null buffer returns the length without the terminator, so one extra character
    // holds it; the resize then trims to the copied length.
    std::wstring path(size_t(DragQueryFileW(drop, i, nullptr, 0)) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), UINT(path.size())));
    if (!path.empty()) items.Paths.push_back(path);
  }
  POINT at = {};
  items.InClientArea = DragQueryPoint(drop, &at) != FALSE;
  items.X = at.x;
  items.Y = at.y;
  // Released after the last query; the handle must not be used after this.
  DragFinish(drop);
  return items;
}

TWideDropChoice ChooseDropTarget(const std::vector<std::wstring>& paths, bool overArchiveField,
                                 const std::function<bool(const std::wstring&)>& isFolder) {
  std::vector<std::string> narrowed;
  for (const std::wstring& path : paths) narrowed.push_back(Narrowed(path));
  const TDropChoice choice = ChooseDropTarget(
      narrowed, overArchiveField, [&isFolder](const std::string& path) { return isFolder(Widened(path)); });
  return {choice.Target, Widened(choice.Text)};
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
