/*
 * Copies the argc command-line arguments into strings, in order, program name first.
 */
#include "ProgramArguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
