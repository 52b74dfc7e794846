/*
 * Holds the text for each error code. ReportError passes kMessages[code] to OnMessage, so a code
 * is its index in this table.
 */
#include "Messages.h"

// Entries follow the codes' numbering, with "Success" at index 0. Inserting or removing one in the
// middle makes every later code report the wrong text. A long message continues over adjacent
// string literals, which the compiler joins into one entry, so the count of entries stays the
// same.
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
    "Link leads outside the folder",
    "Folder reached again through a link",
    "Name is not valid UTF-8",
    "Archive name is not a regular file",
    "Name of the temporary file is taken by a file this job did not create",
    "Archive published, but its folder could not be flushed to disk",
    "An earlier publish of this archive was interrupted (packing it again completes or rolls it back; "
    "a record that cannot be read is left for you to check the archive and remove it)",
    "Previous archive to reuse cannot be read as a whole 7z archive",
    "Previous archive to reuse is solid, encrypted or not LZMA",
    "Previous archive to reuse is a volume set, not a single archive",
    "A file this user did not make stands under a name the publish needs; it was left as it is "
    "(remove it, or have its owner remove it, then pack again)",
    "Name cannot be extracted on Windows (a device name such as CON, NUL or COM1, or a name ending in a "
    "dot or a space; an archive's name also without a colon, which names a stream of a file)",
    "Name differs from another only by case; Windows cannot hold both in one folder",
    "Another packer is making this archive now; nothing was changed (pack again once it has ended)",
};
