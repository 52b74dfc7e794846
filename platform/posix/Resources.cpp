/*
 * Finds a program resource by type and by a name compared without regard to case; the table ends
 * at an entry with a null name.
 */
#include "Resources.h"

#include <strings.h>

namespace platform {

const ProgramResource* FindProgramResource(const char* name, int type) {
  for (const ProgramResource* r = kProgramResources; r->Name != nullptr; ++r)
    if (r->Type == type && ::strcasecmp(r->Name, name) == 0) return r;
  return nullptr;
}

}  // namespace platform
