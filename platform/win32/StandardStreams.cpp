#include "StandardStreams.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "ConsoleText.h"
#include "Win32Errors.h"

namespace platform {
namespace {

// One standard stream's state between calls: a console takes whole characters only, so the
// start of a UTF-8 sequence that a call ended inside waits for the rest of it.
struct TStreamState {
  std::mutex Lock;   // writers from several threads each get their text out whole
  std::string Tail;  // bytes of a cut UTF-8 sequence, at most 3
};

TStreamState gStates[2];

int WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      // A pipe whose reader has gone: the same as EPIPE on POSIX.
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) return EPIPE;
      return ErrnoFromWin32(error);
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace

int WriteStandardText(StandardStream stream, std::string_view utf8) {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  TStreamState& state = gStates[stream == StandardStream::Output ? 0 : 1];
  const std::lock_guard<std::mutex> lock(state.Lock);
  if (!IsConsole(handle)) {
    // A file or pipe takes the UTF-8 bytes as they are (a tail left by a console before the
    // stream was redirected goes first).
    if (!state.Tail.empty()) {
      if (int error = WriteBytes(handle, state.Tail)) return error;
      state.Tail.clear();
    }
    return WriteBytes(handle, utf8);
  }
  std::string text = std::move(state.Tail);
  text.append(utf8);
  const size_t complete = CompleteUtf8Length(text);
  state.Tail.assign(text, complete, std::string::npos);
  text.resize(complete);
  return WriteConsoleAll(handle, WideFromUtf8(text));
}

}  // namespace platform
