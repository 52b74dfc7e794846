// The box each window asks a secret key's password in: its title, the prompt above the key file's
// name, and its buttons. Free of the component's headers, so a Win32 source can include it.
#pragma once

extern const char* const kPasswordBoxTitle;
extern const char* const kPasswordBoxPrompt;
extern const char* const kPasswordBoxOk;
extern const char* const kPasswordBoxCancel;
