// The program's command line: pack, list and test archives headless, with the window's
// component and settings, for build servers. Runs without a display and creates no window.
#pragma once

#include <QString>

#include "CommandSupport.h"

// Runs the command given in argv (argc > 1); the process's exit status.
int RunCommandLine(int argc, char** argv);

// Whether word names a command (or help), which a folder of that name never shadows.
bool IsCommandName(const QString& word);

// Whether a window could be shown: a display, or a platform chosen for Qt.
bool DisplayAvailable();
// Started with no command and no display: points at the commands; kExitUsage.
int NoDisplayUsage();
