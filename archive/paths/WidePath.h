// Path text functions over UTF-16 paths, and the two conversions the component needs.
// Separators are "\" and ":", and "/" too, since it is the file system's separator here;
// the extension delimiter is ".". Positions are 1-based, as in the rest of the component.
#pragma once

#include <cstdint>

#include "ArchiveTypes.h"

// Place of the first occurrence of c in the NUL-terminated text, or null; searching for NUL
// finds the terminator.
const char16_t* ScanWideChar(const char16_t* text, char16_t c);
// Position of the last character of s that is in the set; 0 when there is none.
int LastDelimiterPos(const WideString& delimiters, const WideString& s);
WideString ReplaceExtension(const WideString& name, const WideString& ext);
WideString PathPartOf(const WideString& name);
WideString NamePartOf(const WideString& name);
WideString ExtensionOf(const WideString& name);
void KeepNameOnly(WideString& name);
WideString StripTrailingBackslash(const WideString& s);
WideString WithTrailingBackslash(const WideString& s);
WideString UpperCaseWide(const WideString& s);

// FILETIME to TDateTime; mode > 0 converts UTC to local time first, mode < 0 local to UTC.
TDateTime FileTimeToDate(FILETIME ft, int mode);
// True when the whole text is a signed 32-bit integer (decimal, or hexadecimal behind "$",
// "x" or "0x"). value is always written: on failure, the digits read before the first
// unusable character, or 0.
bool ParseInteger(const std::string& text, int32_t& value);

// Decimal number padded with "0" on the left to at least three digits (volume numbers).
// The number in a name's extension ("x.z.002" gives 2), as ParseInteger reads it; false when the
// extension is no number (number is then what could be read).
bool VolumeNumberOf(const WideString& name, int32_t& number);
WideString VolumeNumber(uint32_t n);
