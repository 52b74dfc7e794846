// One line on standard error, rewritten in place: percentage, throughput, time left and the
// current file, cut to the terminal's columns. Silent unless enabled (standard error is a terminal).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class TConsoleProgress {
 public:
  explicit TConsoleProgress(bool enabled);
  ~TConsoleProgress() { Clear(); }
  TConsoleProgress(const TConsoleProgress&) = delete;
  TConsoleProgress& operator=(const TConsoleProgress&) = delete;

  void SetTotal(int64_t total) { FTotal = total; }
  // Shows label (UTF-8) with the bytes done of total (0: the total set before); at most ten times a second.
  void Update(const std::string& label, int64_t done, int64_t total);
  // Removes the line.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Show(const std::string& line, int columns);

  bool FEnabled;
  bool FDumb;        // TERM=dumb: no cursor controls
  int FColumns = 0;  // columns of the line shown
  bool FShown = false;
  int64_t FTotal = 0;
  Clock::time_point FStart = Clock::now();
  Clock::time_point FLastShown{};
};
