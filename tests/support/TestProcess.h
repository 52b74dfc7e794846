// A copy of this test program started to run one case of its own (a process that holds something,
// for a case to meet), ended as kill -9 or TerminateProcess ends a process. Free of the
// component's types, so its source may include <windows.h>.
#pragma once

#include <cstdint>
#include <string>

class TestProcess {
 public:
  // Runs the cases that filter names (--gtest_filter), with variable=value in its environment and
  // its standard output discarded.
  TestProcess(const std::string& filter, const std::string& variable, const std::string& value);
  ~TestProcess() { Kill(); }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  uint32_t Pid() const { return FPid; }
  // Ends it at once: nothing of its own clean-up runs. Waits until it has ended.
  void Kill();

 private:
  intptr_t FProcess = 0;  // Windows: its process handle
  uint32_t FPid = 0;      // 0 once ended
};
