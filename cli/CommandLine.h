// The program's command line: pack, list and test archives headless, with the window's
// component and settings, for build servers. Runs without a display and creates no window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CommandSupport.h"

// Runs the command given in arguments (the program first, then at least one more); the process's
// exit status. The arguments are UTF-8, or on Linux the bytes of argv as they are.
int RunCommandLine(const std::vector<std::string>& arguments);

// Whether word names a command (or help), which a folder of that name never shadows.
bool IsCommandName(std::string_view word);

// Whether a window could be shown: a display, or a platform chosen for Qt.
bool DisplayAvailable();
// Started with no command and no display: points at the commands; kExitUsage.
int NoDisplayUsage();
