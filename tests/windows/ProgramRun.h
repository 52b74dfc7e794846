// Starting patchpacker.exe from a test: its arguments quoted into one command line, standard
// input empty, its output and error read through pipes, and its exit status.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct TProgramRun {
  DWORD Status = ~DWORD(0);  // ~0 when it could not be started or did not end in time
  std::string Output, Error;
};

// The program under test (PROGRAM, given by the build) as a Windows path.
std::wstring ProgramPath();

// Runs the program with args and waits for it (two minutes at most). whileRunning, when given,
// is called with the running process (sharing this process's console) before the wait.
TProgramRun RunProgram(const std::vector<std::wstring>& args,
                       const std::function<void(HANDLE process)>& whileRunning = {});
