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
  PipedText Piped = PipedText::ConsoleCodePage;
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

// UTF-16 text in a code page; a character the code page lacks becomes its default character ("?"),
// never a look-alike. The text is a block of what the program prints, far below 2 GiB.
std::string InCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int length = int(text.size());
  const int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0,
                                         nullptr, nullptr);
  std::string bytes(size_t(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

}  // namespace

int WriteStandardText(StandardStream stream, std::string_view utf8) {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  TStreamState& state = gStates[stream == StandardStream::Output ? 0 : 1];
  const std::lock_guard<std::mutex> lock(state.Lock);
  const bool console = IsConsole(handle);
  // A pipe's or file's code page: the console's, 0 when there is none.
  const UINT codePage = !console && state.Piped == PipedText::ConsoleCodePage ? ::GetConsoleOutputCP() : 0;
  if (!console && (codePage == 0 || codePage == CP_UTF8)) {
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
  if (console) return WriteConsoleAll(handle, WideFromUtf8(text));
  return WriteBytes(handle, InCodePage(WideFromUtf8(text), codePage));
}

void SetPipedText(StandardStream stream, PipedText form) {
  TStreamState& state = gStates[stream == StandardStream::Output ? 0 : 1];
  const std::lock_guard<std::mutex> lock(state.Lock);
  state.Piped = form;
}

}  // namespace platform
