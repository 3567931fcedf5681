// The export's report on stderr: a line per entry in entry order (whatever order the workers finish in), or
// a progress bar while stderr is a terminal, failures always, and a summary at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quillmar::cli {

// The bar's text: "[####......]  done/total  rate/s  m:ss left"; the rate and the time left are left out
// while nothing is done or no time has passed.
std::string ProgressBarText(std::size_t done, std::size_t total, double elapsedSeconds);

class TExportReport {
 public:
  TExportReport(std::ostream& err, bool terminal, std::size_t total);

  // Records that entry index (from 0) is done: text is its file name when it succeeded, else the failure
  // line (without the program's prefix). Safe to call from several threads.
  void Finished(std::size_t index, bool succeeded, std::string text);
  // Prints the summary; returns the number of failed entries.
  std::size_t Finish(const std::string& outDir);

 private:
  struct Result {
    bool Done = false;
    bool Succeeded = false;
    std::string Text;
  };
  void PrintReady();
  void DrawBar(bool force);
  void ClearBar();
  double Elapsed() const;

  std::mutex Mutex_;
  std::ostream& Err_;
  bool Terminal_;
  std::vector<Result> Results_;
  std::size_t NextToPrint_ = 0;
  std::size_t Done_ = 0;
  std::size_t Failed_ = 0;
  std::chrono::steady_clock::time_point Start_;
  std::chrono::steady_clock::time_point LastDraw_;
  bool BarShown_ = false;
};

}  // namespace quillmar::cli
