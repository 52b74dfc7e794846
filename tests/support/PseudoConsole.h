// Tests that need a console of their own (Ctrl+C, the console's code page, the terminal) run in
// this test program again, started under a pseudo console: wine gives a program started headless
// none. Windows only.
#pragma once

#include <string>

// Whether this process has a console.
bool HasConsole();

// Runs this test program again under a pseudo console columns wide, with only the tests filter
// names, waiting at most timeoutMs for it; their exit status (negative when no pseudo console
// could be made or the run did not end in time), and what the console showed.
int RunInPseudoConsole(const std::wstring& filter, short columns, unsigned long timeoutMs,
                       std::string& shown);
