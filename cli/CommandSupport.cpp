#include "CommandSupport.h"

#include <cstdio>

#include "SevenZip.h"
#include "StoredSettings.h"

void PrintError(const QString& text) {
  QString line = text;
  line.replace(u'\n', QStringLiteral(": "));
  std::fprintf(stderr, "patchpacker: %s\n", qPrintable(line));
}

int UsageError(const QString& text) {
  PrintError(text);
  std::fprintf(stderr, "Try 'patchpacker --help'.\n");
  return kExitUsage;
}

std::unique_ptr<TSevenZip> MakeComponent() {
  auto zip = std::make_unique<TSevenZip>(nullptr);
  ApplyStoredSettings(*zip, StoredSettingsText(), [](TSevenZip&, const std::string&, const std::string&) {
    return true;  // the window's handlers: the command line sets its own
  });
  return zip;
}
