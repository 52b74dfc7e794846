// The box the Win32 window asks a secret key's password in: a modal dialog whose field hides what
// is typed, with OK and Cancel, laid out for the owner's DPI in the owner's font.
#pragma once

#include <string>

#include "SecretBytes.h"

struct HWND__;
struct HFONT__;

// Asks for keyFile's password into password (UTF-8); false when the operator cancels. A password
// longer than password can hold is given back empty, which the key refuses as a wrong one.
bool AskPasswordBox(HWND__* owner, HFONT__* font, unsigned dpi, const std::wstring& keyFile,
                    TSecretBytes& password);
