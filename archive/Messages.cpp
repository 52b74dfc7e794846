/*
 * Supplies the text for each message code, in the order of the codes.
 */
#include "Messages.h"

// Each string's position is its code: index 16 is kErrFileChanged.
const char* const kMessages[kMessageCount] = {
    "Success",
    "File not found",
    "Data Error",
    "CRC Error",
    "Unsupported Method",
    "Index out of Range",
    "User canceled operation",
    "File is not an 7z SFX archive",
    "SFXModule error ( Not found )",
    "Could not create SFX",
    "No files to add",
    "Could not create file",
    "Could not read folder",
    "Could not examine file",
    "Broken symbolic link",
    "Not a regular file",
    "File changed while packing",
    "Archive does not hold the files packed",
};
