#include "ProgramRun.h"

#include <thread>

namespace {

// One argument as the C runtime splits a command line: quoted, with the backslashes before a
// quote (and before the closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Reads a pipe to its end on a thread of its own, so that neither pipe fills while the other is read.
class TDrain {
 public:
  explicit TDrain(HANDLE pipe, std::string& into)
      : FThread([pipe, &into] {
          char buffer[4096];
          DWORD got = 0;
          while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
          ::CloseHandle(pipe);
        }) {}
  ~TDrain() { FThread.join(); }
  TDrain(const TDrain&) = delete;
  TDrain& operator=(const TDrain&) = delete;

 private:
  std::thread FThread;
};

}  // namespace

std::wstring ProgramPath() {
  const std::string given = PROGRAM;
  std::wstring path(given.begin(), given.end());
  // The build gives a path of the Linux side: wine shows the Linux root as drive Z.
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

TProgramRun RunProgram(const std::vector<std::wstring>& args,
                       const std::function<void(HANDLE)>& whileRunning) {
  TProgramRun run;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherited, 0)) return run;
  if (!::CreatePipe(&errRead, &errWrite, &inherited, 0)) {
    ::CloseHandle(outRead);
    ::CloseHandle(outWrite);
    return run;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);
  std::wstring line;
  AppendQuoted(line, ProgramPath());
  for (const std::wstring& arg : args) {
    line += L' ';
    AppendQuoted(line, arg);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const bool started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // Only the child holds the writing ends now: the pipes end when it does.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  {
    TDrain drainOut(outRead, run.Output);
    TDrain drainErr(errRead, run.Error);
    if (started) {
      if (whileRunning) whileRunning(process.hProcess);
      DWORD code = 0;
      if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 &&
          ::GetExitCodeProcess(process.hProcess, &code))
        run.Status = code;
      else
        ::TerminateProcess(process.hProcess, 1);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
  }
  return run;
}
