/*
 * Runs tests of this program under a console of their own. HasConsole probes for a console.
 * RunInPseudoConsole makes a pseudo console, starts this program again in it with a gtest filter,
 * and gathers what the console shows on a second thread. Its negative results tell where it
 * stopped: -1 no pseudo console functions, -2 none made, -3 no process started, -4 not ended in
 * time.
 */
#include "PseudoConsole.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "Win32Handles.h"

bool HasConsole() {
  // CONOUT$ fails to open when the process has no console, whatever its standard handles are.
  const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(output, &mode);
  ::CloseHandle(output);
  return console;
}

int RunInPseudoConsole(const std::wstring& filter, short columns, unsigned long timeoutMs,
                       std::string& shown) {
  using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
  using CloseFn = void(WINAPI*)(void*);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time, so a system without these functions gives -1 rather than a program that
  // cannot load.
  const auto create =
      reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto close =
      reinterpret_cast<CloseFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
  if (create == nullptr || close == nullptr) return -1;
  TPipe input, output;
  void* console = nullptr;
  if (create(COORD{columns, 25}, input.Read.Get(), output.Write.Get(), 0, &console) != S_OK) return -2;
  // Read while the child runs, so the console never waits on a full pipe.
  std::thread drain([&] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(output.Read.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
      shown.append(buffer, got);
  });
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list(size);
  const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  const DWORD_PTR kPseudoConsoleAttribute = 0x20016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
  ::UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                              nullptr);
  wchar_t program[MAX_PATH];
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + filter;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  int status = -3;
  // Nothing is inherited: the child gets its console from the attribute list alone.
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &process)) {
    DWORD code = 0;
    status = ::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process.hProcess, &code)
                 ? int(code)
                 : -4;
    if (status == -4) ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::DeleteProcThreadAttributeList(attributes);
  // Closing the console and then this side's write end is what ends the drain loop; joining before
  // that would hang.
  close(console);
  output.Write.Close();
  drain.join();
  return status;
}
