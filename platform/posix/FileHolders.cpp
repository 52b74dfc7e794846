/*
 * Names no process holding the given path: the result is always empty.
 */
#include "FileHolders.h"

namespace platform {

std::string ProcessesHolding(const std::u16string&) {
  return {};
}

}  // namespace platform
