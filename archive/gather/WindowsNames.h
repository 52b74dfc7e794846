// The names a launcher on Windows can create. The archive is extracted on Windows whatever system
// packs it, so a folder holding a name Windows cannot create as it is, or two names that Windows
// takes for one, would give players a patch that does not extract as it was packed: the pack
// fails naming the entry instead.
#pragma once

#include <cstdint>

#include "ArchiveTypes.h"

// False for a device's name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and COM or LPT with a
// superscript 1, 2 or 3, also with an extension, in any case) and for a name ending in a dot or a
// space.
bool WindowsCanHoldName(const WideString& name);
// Whether Windows can create a file of this name as it is: as WindowsCanHoldName, and no ":".
bool WindowsCanCreateName(const WideString& name);

// The index of a name that equals an earlier one but for case (as Windows compares names), or -1.
int64_t CaseTwinOf(const TWideStringArray& names, uint32_t count);
