#include "CommandLine.h"
#include "Startup.h"

// With no arguments the window opens; with a command the program runs headless.
int main(int argc, char** argv) {
  if (argc > 1) return RunCommandLine(argc, argv);
  if (!DisplayAvailable()) return NoDisplayUsage();
  return RunPatchPacker(argc, argv);
}
