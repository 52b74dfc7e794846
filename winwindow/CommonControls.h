// The common controls library (and the common dialogs, which load it in turn), loaded when the
// window opens. Imported with the program, it would load (and register its window classes) at every start,
// the command line's too, which then needs the desktop: under wine that starts the desktop's process from
// inside the command line, inheriting its standard handles, so a caller reading its output waits on a pipe
// that process holds open.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>
#include <commdlg.h>

namespace common_controls {

// Loads the libraries (the controls' version 6, as the program's manifest asks) and registers the
// classes; false when one cannot be loaded.
bool Initialize(DWORD classes);
// SetWindowSubclass and DefSubclassProc of the loaded library; only after Initialize.
BOOL SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data);
LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// GetSaveFileNameW of the loaded common dialogs; only after Initialize.
BOOL SaveFileName(OPENFILENAMEW* dialog);
// GetOpenFileNameW of the loaded common dialogs; only after Initialize.
BOOL OpenFileName(OPENFILENAMEW* dialog);

}  // namespace common_controls
