// Start-up: the application object, the main window with its component, the message loop.
#pragma once

int RunPatchPacker(int argc, char** argv);
