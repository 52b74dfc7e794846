// patchpacker test: decodes every item of an archive and checks its CRC.
#pragma once

#include <QString>

class TSevenZip;

// With json, the verdict is written as JSON on standard output as well, also when the test fails.
int TestCommand(TSevenZip& zip, const QString& archive, bool quiet, bool json);
