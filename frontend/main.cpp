#include "Startup.h"

int main(int argc, char** argv) {
  return RunPatchPacker(argc, argv);
}
