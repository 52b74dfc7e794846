// The ".z" rule of the archive-name picker, shared by the windows.
#pragma once

#include <string>

// The name with ".z" appended unless its extension (after the last separator) is exactly ".z".
std::string WithArchiveExtension(const std::string& name);
