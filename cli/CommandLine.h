// The program's command line: pack, list and test archives headless, with the window's
// component and settings, for build servers. Runs without a display and creates no window.
#pragma once

// Exit statuses of the command line.
enum TExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,    // the job failed; the reason is on standard error
  kExitUsage = 2,      // the command line was wrong
  kExitUnchanged = 3,  // reserved for commands that find nothing to do
};

// Runs the command given in argv (argc > 1); the process's exit status.
int RunCommandLine(int argc, char** argv);
