#include "ArchiveName.h"

std::string WithArchiveExtension(const std::string& name) {
  // Byte-wise: in UTF-8 no byte of a multi-byte character equals a separator or the dot.
  const size_t separator = name.find_last_of("\\:/");
  const size_t dot = name.rfind('.');
  const bool hasDot = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  const bool isZ = hasDot && name.compare(dot, std::string::npos, ".z") == 0;
  return isZ ? name : name + ".z";
}
