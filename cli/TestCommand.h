// patchpacker test: decodes every item of an archive and checks its CRC.
#pragma once

#include <string>

class TSevenZip;

// With json, the verdict is written as JSON on standard output as well, also when the test fails.
int TestCommand(TSevenZip& zip, const std::string& archive, bool quiet, bool json);
