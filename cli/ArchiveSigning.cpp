#include "ArchiveSigning.h"

#include <cstdio>

void TArchiveSigning::Attach(TSevenZip& zip) {
  FHook.Attach(zip, FKey, [](const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "patchpacker: cannot sign %s: %s\n", name.c_str(), reason.c_str());
  });
}
