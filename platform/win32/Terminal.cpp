#include "Terminal.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ConsoleText.h"
#include "Unicode.h"
#include "Win32Errors.h"

namespace platform {
namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// The console's screen buffer, for what is written to "the terminal": the console's input,
// which OpenTerminal opens, takes no output.
class TConsoleOutput {
 public:
  TConsoleOutput()
      : FHandle(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~TConsoleOutput() {
    if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
  }
  TConsoleOutput(const TConsoleOutput&) = delete;
  TConsoleOutput& operator=(const TConsoleOutput&) = delete;

  int Write(std::wstring_view text) const {
    if (FHandle == INVALID_HANDLE_VALUE) return ErrnoFromWin32(::GetLastError());
    return WriteConsoleAll(FHandle, text);
  }

 private:
  HANDLE FHandle;
};

// What the console gave beyond what a read asked for (a password is read one byte at a time),
// as UTF-8; wiped as it is handed out, as it may be a secret.
struct TPendingInput {
  static constexpr size_t kUnits = 128;  // UTF-16 units asked of the console at once
  std::mutex Lock;
  HANDLE From = INVALID_HANDLE_VALUE;
  char Bytes[kUnits * 3 + 4];  // a unit gives at most 3 bytes; a pair 4 for its 2 units
  size_t Start = 0, End = 0;
  char16_t High = 0;      // the first half of a surrogate pair whose second half is still to come
  bool LineStart = true;  // the next unit starts a line (where Ctrl+Z ends the input)

  void Wipe() {
    ::SecureZeroMemory(Bytes, sizeof Bytes);
    Start = End = 0;
    High = 0;
    LineStart = true;
  }
};

TPendingInput gPending;

// Reads once from the console into gPending. 0 or the OS error; nothing pending afterwards means
// the end of the input.
int FillPending(HANDLE console) {
  wchar_t units[TPendingInput::kUnits];
  DWORD read = 0;
  for (;;) {
    if (::ReadConsoleW(console, units, TPendingInput::kUnits, &read, nullptr)) break;
    // Ctrl+C handled by the program's handler aborts the read; it is resumed, as after EINTR.
    if (::GetLastError() != ERROR_OPERATION_ABORTED) return ErrnoFromWin32(::GetLastError());
  }
  std::u16string text;
  if (gPending.High != 0) text += gPending.High;
  gPending.High = 0;
  text.append(reinterpret_cast<const char16_t*>(units), read);
  ::SecureZeroMemory(units, sizeof units);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
    gPending.High = text.back();
    text.pop_back();
  }
  // Ctrl+Z at the start of a line is the console's end of input, as ReadFile takes it.
  if (gPending.LineStart && !text.empty() && text.front() == 0x1A) return 0;
  std::string utf8;
  utf8.reserve(sizeof gPending.Bytes);
  int error = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = unicode::CodePointAt(text, i);
    if (unicode::IsSurrogate(c)) error = EILSEQ;  // no UTF-8 can carry it
    unicode::AppendUtf8(utf8, c);
  }
  if (!text.empty()) gPending.LineStart = text.back() == u'\n';
  if (error == 0) {
    std::memcpy(gPending.Bytes, utf8.data(), utf8.size());
    gPending.Start = 0;
    gPending.End = utf8.size();
  }
  ::SecureZeroMemory(utf8.data(), utf8.size());
  ::SecureZeroMemory(text.data(), text.size() * sizeof(char16_t));
  if (error != 0) return error;
  // With echo off the console echoes nothing, not even the line break that ends the line; a
  // POSIX terminal echoes that one (ECHONL), and the next output should start on a new line.
  DWORD mode = 0;
  if (gPending.LineStart && ::GetConsoleMode(console, &mode) && (mode & ENABLE_ECHO_INPUT) == 0)
    (void)TConsoleOutput().Write(L"\r\n");
  return 0;
}

// The console's input mode before echo was turned off, for the console's control handler to
// restore when Ctrl+C, Ctrl+Break or closing the console ends the process meanwhile. That handler
// runs on a thread of its own: only atomics.
std::atomic<intptr_t> gEchoConsole{0};
std::atomic<DWORD> gEchoMode{0};

BOOL WINAPI RestoreOnControl(DWORD) {
  if (const intptr_t console = gEchoConsole.load())
    ::SetConsoleMode(reinterpret_cast<HANDLE>(console), gEchoMode.load());
  return FALSE;  // the next handler, in the end the system's own, does what the event asks
}

}  // namespace

bool StandardErrorIsTerminal() {
  return IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

int OpenTerminal(UniqueFd& out) {
  // Not inherited by child processes (no security attributes asking for it), as O_CLOEXEC.
  const HANDLE console =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return ErrnoFromWin32(::GetLastError());
  out.Reset(static_cast<int>(reinterpret_cast<intptr_t>(console)));
  if (!IsConsole(console)) {
    out.Reset();
    return ENOTTY;
  }
  return 0;
}

int ReadTerminal(int terminal, void* data, size_t size, size_t& got) {
  got = 0;
  const HANDLE handle = HandleOf(terminal);
  if (!IsConsole(handle)) {
    DWORD read = 0;
    if (::ReadFile(handle, data, static_cast<DWORD>(std::min<size_t>(size, 1 << 30)), &read, nullptr)) {
      got = read;
      return 0;
    }
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : ErrnoFromWin32(::GetLastError());
  }
  const std::lock_guard<std::mutex> lock(gPending.Lock);
  if (gPending.From != handle) {
    gPending.Wipe();
    gPending.From = handle;
  }
  if (gPending.Start == gPending.End) {
    if (int error = FillPending(handle)) return error;
    if (gPending.Start == gPending.End) return 0;
  }
  got = std::min(size, gPending.End - gPending.Start);
  std::memcpy(data, gPending.Bytes + gPending.Start, got);
  ::SecureZeroMemory(gPending.Bytes + gPending.Start, got);
  gPending.Start += got;
  return 0;
}

int WriteTerminal(int terminal, std::string_view utf8) {
  const HANDLE handle = HandleOf(terminal);
  if (IsConsole(handle)) return TConsoleOutput().Write(WideFromUtf8(utf8));
  while (!utf8.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, utf8.data(), static_cast<DWORD>(std::min<size_t>(utf8.size(), 1 << 30)),
                     &written, nullptr))
      return ErrnoFromWin32(::GetLastError());
    utf8.remove_prefix(written);
  }
  return 0;
}

EchoOff::EchoOff(int terminal) {
  const HANDLE console = HandleOf(terminal);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return;
  gEchoMode = mode;
  gEchoConsole = reinterpret_cast<intptr_t>(console);
  ::SetConsoleCtrlHandler(RestoreOnControl, TRUE);
  // Echo works only with line input, which also gives the line's end as the POSIX terminal does.
  ::SetConsoleMode(console, (mode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
}

EchoOff::~EchoOff() {
  const intptr_t console = gEchoConsole.exchange(0);
  if (console == 0) return;
  ::SetConsoleMode(reinterpret_cast<HANDLE>(console), gEchoMode.load());
  ::SetConsoleCtrlHandler(RestoreOnControl, FALSE);
  // Whatever of the line was not read may be the rest of a password.
  const std::lock_guard<std::mutex> lock(gPending.Lock);
  gPending.Wipe();
}

}  // namespace platform
