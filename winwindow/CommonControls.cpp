/*
 * Loads comctl32 and comdlg32 from the system folder at run time and keeps the addresses of the
 * subclassing and file-dialog functions in file-scope pointers. Initialize fills the pointers and
 * registers the requested control classes. The four wrappers call through the pointers without a
 * check, so each needs an earlier Initialize that returned true.
 */
#include "CommonControls.h"

namespace common_controls {
namespace {

using TInitialize = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using TSetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using TDefSubclass = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using TFileNameDialog = BOOL(WINAPI*)(OPENFILENAMEW*);

TSetSubclass gSetSubclass = nullptr;
TDefSubclass gDefSubclass = nullptr;
TFileNameDialog gSaveFileName = nullptr;
TFileNameDialog gOpenFileName = nullptr;

template <typename T>
T Function(HMODULE library, const char* name) {
  // The cast through void* turns the FARPROC into the wanted function type; a missing export
  // yields null.
  return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace

bool Initialize(DWORD classes) {
  // By name from the system folder only; the manifest's activation context gives version 6.
  const HMODULE library = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return false;
  const auto initialize = Function<TInitialize>(library, "InitCommonControlsEx");
  gSetSubclass = Function<TSetSubclass>(library, "SetWindowSubclass");
  gDefSubclass = Function<TDefSubclass>(library, "DefSubclassProc");
  const HMODULE dialogs = ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dialogs == nullptr) return false;
  gSaveFileName = Function<TFileNameDialog>(dialogs, "GetSaveFileNameW");
  gOpenFileName = Function<TFileNameDialog>(dialogs, "GetOpenFileNameW");
  // Every export is checked before any control class is registered, so a false result here
  // registers nothing.
  if (initialize == nullptr || gSetSubclass == nullptr || gDefSubclass == nullptr ||
      gSaveFileName == nullptr || gOpenFileName == nullptr)
    return false;
  // The first member is the structure's size and the second the ICC_ flags passed in.
  const INITCOMMONCONTROLSEX controls = {sizeof controls, classes};
  return initialize(&controls) != FALSE;
}

BOOL SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  return gSetSubclass(window, procedure, id, data);
}

LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return gDefSubclass(window, message, wParam, lParam);
}

BOOL SaveFileName(OPENFILENAMEW* dialog) {
  return gSaveFileName(dialog);
}

BOOL OpenFileName(OPENFILENAMEW* dialog) {
  return gOpenFileName(dialog);
}

}  // namespace common_controls
