#include "ArchiveSigning.h"

#include "StandardText.h"

void TArchiveSigning::Attach(TSevenZip& zip) {
  FHook.Attach(zip, FKey, [](const std::string& name, const std::string& reason) {
    standard_text::Error("patchpacker: cannot sign " + name + ": " + reason + "\n");
  });
}
