// The Win32 window's texts: the system's controls hold UTF-16, the shared job speaks UTF-8.
#pragma once

#include <string>

std::wstring Widened(const std::string& utf8);
std::string Narrowed(const std::wstring& utf16);
