// Small files named by their system paths and read or written whole: keys, signatures, password
// files. Reads take only regular files and never wait on a FIFO; creation never overwrites and
// never follows a link. Each call returns 0 or the OS error and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UniqueFd.h"

namespace platform {

// What stands under a name that was opened for reading.
enum class FileKind : uint8_t { Regular, Folder, Fifo, Socket, Device, Other };

// Opens path for reading only when it is a regular file (a link is followed to one). Another kind
// is refused before it is opened where a status shows it, and after the open otherwise (the open
// never waits for a FIFO's writer): kind then tells what it is, with 0 returned and out invalid.
// mode receives the file's permission bits.
[[nodiscard]] int OpenRegularFile(const std::string& path, UniqueFd& out, FileKind& kind, uint32_t& mode);
// Whether an open file belongs to the user this process acts as; when not, owner names the user
// it belongs to as the system names users (its number, or its SID on Windows, when it has no name).
[[nodiscard]] int FileOwnedByMe(int fd, bool& mine, std::string& owner);
// Opens path for reading as it is, whatever its kind.
[[nodiscard]] int OpenForReading(const std::string& path, UniqueFd& out);
// Up to size bytes at the current position; got is 0 at the end. An interrupted read is resumed.
[[nodiscard]] int ReadSome(int fd, void* data, size_t size, size_t& got);
// Tells the system the file is read from start to end.
void AdviseSequential(int fd);
[[nodiscard]] int FileSize(int fd, int64_t& size);

// Creates path anew (never an existing name, never through a link) with exactly mode.
[[nodiscard]] int CreateExclusive(const std::string& path, unsigned mode, UniqueFd& out);
// Writes all of the bytes at the current position.
[[nodiscard]] int WriteAll(int fd, const void* data, size_t size);
// Flushes the file to its device and closes it.
[[nodiscard]] int SyncAndClose(UniqueFd& fd);
// Makes a creation or rename in the folder holding path durable, as far as the system lets it.
void SyncParentFolder(const std::string& path);
// Whether anything stands under path (a broken link too).
bool NameExists(const std::string& path);
[[nodiscard]] int RenameOver(const std::string& from, const std::string& to);
// Removes the name; a missing one is no failure worth telling.
void RemoveName(const std::string& path);

}  // namespace platform
