/*
 * Starts a copy of this test program that runs only the cases a gtest filter names, with one extra
 * environment variable and its standard output discarded, and ends it by force. Kill, which the
 * destructor also runs, waits for the end and zeroes FPid, so a second call does nothing.
 */
#include "TestProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

TestProcess::TestProcess(const std::string& filter, const std::string& variable, const std::string& value) {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
  // The variable is set in this process, whose environment CreateProcessW passes on when given
  // none, and is removed again once the child has started.
  const std::wstring name(variable.begin(), variable.end()), text(value.begin(), value.end());  // ASCII
  ::SetEnvironmentVariableW(name.c_str(), text.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Opened inheritable because handles are inherited below: the child's standard output goes to
  // NUL and its errors to this process's.
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = null;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  const BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  ::SetEnvironmentVariableW(name.c_str(), nullptr);
  if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
  if (started) {
    ::CloseHandle(info.hThread);
    FProcess = reinterpret_cast<intptr_t>(info.hProcess);
    FPid = info.dwProcessId;
  }
#else
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(variable.c_str(), value.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const std::string argument = "--gtest_filter=" + filter;
    ::execl("/proc/self/exe", "test", argument.c_str(), nullptr);
    ::_exit(127);
  }
  // A failed fork leaves FPid 0, so Kill has nothing to do.
  FPid = child > 0 ? uint32_t(child) : 0;
#endif
}

void TestProcess::Kill() {
  if (FPid == 0) return;
#ifdef _WIN32
  const HANDLE process = reinterpret_cast<HANDLE>(FProcess);
  ::TerminateProcess(process, 9);
  ::WaitForSingleObject(process, 30000);
  ::CloseHandle(process);
  FProcess = 0;
#else
  ::kill(pid_t(FPid), SIGKILL);
  int status = 0;
  ::waitpid(pid_t(FPid), &status, 0);
#endif
  FPid = 0;
}
