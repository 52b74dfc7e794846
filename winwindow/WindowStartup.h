// Start-up of the window on Windows: common controls, the main window with its component, the
// message loop.
#pragma once

// Runs the window until it is closed; the program's exit code.
int RunPackingWindow();
