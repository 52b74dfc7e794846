// patchpacker test: decodes every item of an archive and checks its CRC.
#pragma once

#include <QString>

class TSevenZip;

int TestCommand(TSevenZip& zip, const QString& archive, bool quiet);
