// The console side of the Windows platform layer: standard streams, Ctrl+C, the terminal a
// password is read on, the program's arguments, standard input spooled to a file, and thread
// priority. Tests that need a console run in this program again, started under a pseudo console
// of its own (wine gives none to a program started headless); run directly without a console,
// they skip.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interrupts.h"
#include "ProgramArguments.h"
#include "PseudoConsole.h"
#include "StandardInput.h"
#include "StandardStreams.h"
#include "Terminal.h"
#include "ThreadPriority.h"
#include "Win32Handles.h"

namespace {

using platform::StandardStream;
using platform::WriteStandardText;

// "中文" and a character beyond the BMP (U+1F600), as UTF-8.
const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kBeyondBmp = "\xF0\x9F\x98\x80";

#define SKIP_WITHOUT_CONSOLE() \
  if (!HasConsole()) GTEST_SKIP() << "no console: ConsoleTest.InPseudoConsole runs this one in one"

// One of the process's standard handles replaced while it lives.
class TStdHandleSwap {
 public:
  TStdHandleSwap(DWORD which, HANDLE handle) : FWhich(which), FSaved(::GetStdHandle(which)) {
    ::SetStdHandle(which, handle);
  }
  ~TStdHandleSwap() { ::SetStdHandle(FWhich, FSaved); }
  TStdHandleSwap(const TStdHandleSwap&) = delete;
  TStdHandleSwap& operator=(const TStdHandleSwap&) = delete;

 private:
  DWORD FWhich;
  HANDLE FSaved;
};

std::string ReadAvailable(HANDLE pipe) {
  std::string bytes;
  DWORD available = 0;
  while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string piece(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(pipe, piece.data(), available, &got, nullptr)) break;
    bytes.append(piece, 0, got);
  }
  return bytes;
}

TEST(StandardStreamsTest, PipeGetsTheUtf8BytesAsGivenAcrossCalls) {
  for (const StandardStream stream : {StandardStream::Output, StandardStream::Error}) {
    TPipe pipe;
    TStdHandleSwap swap(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                        pipe.Write.Get());
    const std::string text = "pack " + kChinese + " " + kBeyondBmp + "\n";
    // Cut inside the 3-byte and the 4-byte sequence: a pipe takes the bytes as they come.
    ASSERT_EQ(WriteStandardText(stream, text.substr(0, 7)), 0);
    ASSERT_EQ(WriteStandardText(stream, text.substr(7, 6)), 0);
    ASSERT_EQ(WriteStandardText(stream, text.substr(13)), 0);
    EXPECT_EQ(ReadAvailable(pipe.Read.Get()), text);
  }
}

TEST(StandardStreamsTest, PipeWithoutReaderGivesEpipe) {
  TPipe pipe;
  pipe.Read.Close();
  TStdHandleSwap swap(STD_OUTPUT_HANDLE, pipe.Write.Get());
  EXPECT_EQ(WriteStandardText(StandardStream::Output, kChinese), EPIPE);
}

TEST(TerminalTest, StandardErrorOnAPipeIsNoTerminal) {
  TPipe pipe;
  TStdHandleSwap swap(STD_ERROR_HANDLE, pipe.Write.Get());
  EXPECT_FALSE(platform::StandardErrorIsTerminal());
  EXPECT_EQ(platform::StandardErrorColumns(), 80);
}

TEST(ProgramArgumentsTest, Utf16BecomesUtf8AndUnpairedSurrogatesAreRefused) {
  struct TCase {
    std::vector<std::wstring> Arguments;
    int Result;
    size_t Refused;
    std::vector<std::string> Expected;  // with EILSEQ, the refused argument as the message shows it
  };
  const TCase cases[] = {
      {{L"patchpacker.exe", L"pack", L"\u4E2D\u6587", L"\U0001F600.7z"},
       0,
       0,
       {"patchpacker.exe", "pack", kChinese, kBeyondBmp + ".7z"}},
      {{L"p",
        L"a\xD800"
        L"b"},
       EILSEQ,
       1,
       {"p", "a\\uD800b"}},
      {{L"p", L"ok", L"\xDC00"}, EILSEQ, 2, {"p", "ok", "\\uDC00"}},
      // A low half before a high half is no pair; the first refused argument is the one named.
      {{L"p", L"\xDE00\xD83D", L"\xD800"}, EILSEQ, 1, {"p", "\\uDE00\\uD83D", "\\uD800"}},
      {{L"p", L"\u4E2D\xD83D"}, EILSEQ, 1, {"p", "\xE4\xB8\xAD\\uD83D"}},
  };
  for (const TCase& c : cases) {
    std::vector<wchar_t*> argv;
    std::vector<std::wstring> storage = c.Arguments;
    for (std::wstring& argument : storage) argv.push_back(argument.data());
    std::vector<std::string> out;
    size_t refused = 0;
    EXPECT_EQ(platform::ProgramArguments(int(argv.size()), argv.data(), out, refused), c.Result);
    if (c.Result != 0) {
      EXPECT_EQ(refused, c.Refused);
    }
    EXPECT_EQ(out, c.Expected);
  }
}

TEST(ThreadPriorityTest, IdleThreadGetsItsNormalShareBackFromAnother) {
  std::atomic<int> idlePriority{0};
  std::atomic<bool> ready{false}, release{false};
  std::thread worker([&] {
    idlePriority = platform::RunWhenIdle() == 0 ? ::GetThreadPriority(::GetCurrentThread()) : -100;
    ready = true;
    while (!release) std::this_thread::yield();
  });
  while (!ready) std::this_thread::yield();
  EXPECT_EQ(idlePriority.load(), THREAD_PRIORITY_IDLE);
  ASSERT_EQ(platform::RunNormally(worker.native_handle()), 0);
  EXPECT_EQ(::GetThreadPriority(reinterpret_cast<HANDLE>(::pthread_gethandle(worker.native_handle()))),
            THREAD_PRIORITY_NORMAL);
  release = true;
  worker.join();
}

TEST(StandardInputTest, PipedInputIsCopiedToAFileOpenedAgainByItsPath) {
  TPipe pipe;
  std::string sent;
  for (int i = 0; sent.size() < 300000; ++i) sent += std::to_string(i) + kChinese;
  std::thread sender([&] {
    DWORD put = 0;
    for (size_t done = 0; done < sent.size(); done += put)
      if (!::WriteFile(pipe.Write.Get(), sent.data() + done,
                       DWORD(std::min<size_t>(sent.size() - done, 50000)), &put, nullptr))
        break;
    pipe.Write.Close();  // the end of the input
  });
  platform::UniqueFd copy;
  int error = 0;
  {
    TStdHandleSwap swap(STD_INPUT_HANDLE, pipe.Read.Get());
    error = platform::SpoolStandardInput(copy);
  }
  sender.join();
  ASSERT_EQ(error, 0);
  const std::string path = platform::DescriptorPath(copy.Get());
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.rfind("\\\\?\\", 0), 0u) << path;
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0);
  std::wstring wide(size_t(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), wide.data(), units);
  THandle again(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr));
  ASSERT_NE(again.Get(), INVALID_HANDLE_VALUE) << path << ": " << ::GetLastError();
  std::string read(sent.size() + 1, '\0');
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(again.Get(), read.data(), DWORD(read.size()), &got, nullptr));
  read.resize(got);
  EXPECT_TRUE(read == sent) << got << " bytes read back of " << sent.size();
}

constexpr short kConsoleColumns = 100;

TEST(ConsoleTest, InPseudoConsole) {
  if (HasConsole()) GTEST_SKIP() << "this process has a console: the InConsole tests run here themselves";
  std::string shown;
  EXPECT_EQ(RunInPseudoConsole(L"InConsole.*", kConsoleColumns, 120000, shown), 0) << shown;
}

// The characters of a console screen buffer's first line.
std::wstring FirstLine(HANDLE screen) {
  wchar_t cells[64] = {};
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(screen, cells, 64, COORD{0, 0}, &read);
  return std::wstring(cells, read);
}

TEST(InConsole, CutUtf8SequencesComeOutWholeOnTheConsole) {
  SKIP_WITHOUT_CONSOLE();
  for (const StandardStream stream : {StandardStream::Output, StandardStream::Error}) {
    THandle screen(::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               CONSOLE_TEXTMODE_BUFFER, nullptr));
    ASSERT_NE(screen.Get(), INVALID_HANDLE_VALUE);
    TStdHandleSwap swap(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                        screen.Get());
    const std::string text = "a" + kChinese + kBeyondBmp + "z";
    // Cut after each byte of the sequences, 1 to 4 bytes at a time.
    for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 4 + 1)
      ASSERT_EQ(WriteStandardText(stream, text.substr(at, step)), 0);
    const std::wstring line = FirstLine(screen.Get());
    EXPECT_EQ(line.find(L'\xFFFD'), std::wstring::npos);
    EXPECT_EQ(line.rfind(L"a\u4E2D\u6587\U0001F600z", 0), 0u);
  }
}

TEST(InConsole, CtrlCCancelsAsSigintOnceAndRestoreRemovesTheHandler) {
  SKIP_WITHOUT_CONSOLE();
  // Registered first, so called after the program's handler: what that one passes on reaches it
  // (the system's own handler would end the process).
  static std::atomic<int> passedOn{-1};
  const auto catcher = [](DWORD event) -> BOOL {
    passedOn = int(event);
    return TRUE;
  };
  ASSERT_TRUE(::SetConsoleCtrlHandler(catcher, TRUE));
  std::atomic<bool> cancel{false};
  const auto pressCtrlC = [&] {
    passedOn = -1;
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The console calls the handlers on a thread of its own.
    for (int i = 0; i < 500 && !cancel && passedOn < 0; ++i) ::Sleep(10);
  };
  // Removed, the handler leaves Ctrl+C to the others.
  platform::InstallInterruptHandlers(&cancel);
  platform::RestoreInterruptHandlers();
  pressCtrlC();
  EXPECT_EQ(passedOn, CTRL_C_EVENT);
  EXPECT_EQ(platform::ReceivedInterrupt(), 0);

  platform::InstallInterruptHandlers(&cancel);
  pressCtrlC();
  EXPECT_TRUE(cancel);
  EXPECT_EQ(passedOn, -1);
  EXPECT_EQ(128 + platform::ReceivedInterrupt(), 130);  // the command line's exit status
  cancel = false;
  pressCtrlC();  // a second one ends the process
  EXPECT_EQ(passedOn, CTRL_C_EVENT);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(128 + platform::ReceivedInterrupt(), 130);
  platform::RestoreInterruptHandlers();
  ::SetConsoleCtrlHandler(catcher, FALSE);
}

TEST(InConsole, StandardErrorOnTheConsoleIsATerminalOfItsWidth) {
  SKIP_WITHOUT_CONSOLE();
  THandle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  TStdHandleSwap swap(STD_ERROR_HANDLE, output.Get());
  EXPECT_TRUE(platform::StandardErrorIsTerminal());
  EXPECT_EQ(platform::StandardErrorColumns(), kConsoleColumns);
}

void Type(HANDLE input, const std::wstring& keys) {
  std::vector<INPUT_RECORD> records;
  for (const wchar_t key : keys) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.uChar.UnicodeChar = key;
    if (key == L'\r') record.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    records.push_back(record);
  }
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(input, records.data(), DWORD(records.size()), &written));
  ASSERT_EQ(written, records.size());
}

// The screen's line the cursor is on (above: the line before it).
std::wstring CursorLine(HANDLE screen, short above = 0) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  wchar_t cells[kConsoleColumns] = {};
  DWORD read = 0;
  const COORD start{0, short(info.dwCursorPosition.Y - above)};
  ::ReadConsoleOutputCharacterW(screen, cells, kConsoleColumns, start, &read);
  return std::wstring(cells, read);
}

TEST(InConsole, PasswordIsReadAsUtf8WithoutEcho) {
  SKIP_WITHOUT_CONSOLE();
  THandle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  platform::UniqueFd terminal;
  ASSERT_EQ(platform::OpenTerminal(terminal), 0);
  const HANDLE input = reinterpret_cast<HANDLE>(intptr_t(terminal.Get()));
  DWORD before = 0, quiet = 0, after = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &before));
  std::string line;
  std::wstring promptLine, cursorLine;
  size_t afterEnd = 99;
  {
    platform::EchoOff echoOff(terminal.Get());
    ASSERT_TRUE(::GetConsoleMode(input, &quiet));
    ASSERT_EQ(platform::WriteTerminal(terminal.Get(), "\xE5\xAF\x86\xE7\xA0\x81: "), 0);  // "密码: "
    Type(input, L"\u4E2D\U0001F600a\r\x1A\r");
    // One byte at a time, as the password reader reads.
    for (;;) {
      char c = 0;
      size_t got = 0;
      ASSERT_EQ(platform::ReadTerminal(terminal.Get(), &c, 1, got), 0);
      if (got == 0) break;
      line += c;
      if (c == '\n') break;
    }
    promptLine = CursorLine(screen.Get(), 1);
    cursorLine = CursorLine(screen.Get());
    char c = 0;
    ASSERT_EQ(platform::ReadTerminal(terminal.Get(), &c, 1, afterEnd), 0);  // Ctrl+Z: the end
  }
  ASSERT_TRUE(::GetConsoleMode(input, &after));
  EXPECT_EQ(line, kChinese.substr(0, 3) + kBeyondBmp + "a\r\n");
  EXPECT_EQ(afterEnd, 0u);
  EXPECT_EQ(quiet & ENABLE_ECHO_INPUT, 0u);
  EXPECT_EQ(after, before);
  // The prompt was shown, what was typed was not, and the line's end moved the cursor on.
  EXPECT_NE(promptLine.find(L"\u5BC6\u7801: "), std::wstring::npos)
      << "the prompt is not on the line before the cursor";
  EXPECT_EQ(promptLine.find(L'\u4E2D'), std::wstring::npos);
  EXPECT_EQ(cursorLine.find_first_not_of(L' '), std::wstring::npos);
}

}  // namespace
