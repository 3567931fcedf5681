// The export's report on stderr: a line per entry in entry order (whatever order the workers finish in), or
// a progress bar while stderr is a terminal, failures, warnings and skipped entries always, and a summary
// at the end. On a terminal whatever one entry adds goes out in one write; elsewhere the lines of written
// entries are gathered into blocks, and a failure or a warning goes out with what came before it at once.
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

// What became of one entry.
enum class EntryOutcome { Written, WithoutPixels, Failed };

class TExportReport {
 public:
  TExportReport(std::ostream& err, bool terminal, std::size_t total);

  // Records that entry index (from 0) is done: text is its file name when it was written or skipped for
  // want of pixels, else the failure line (without the program's prefix); warning, when not empty, is
  // printed before it (without the prefix). Each line is printed with its control characters written out.
  // Safe to call from several threads.
  void Finished(std::size_t index, EntryOutcome outcome, std::string text, std::string warning = {});
  // Prints the summary; returns the number of failed entries.
  std::size_t Finish(const std::string& outDir);

 private:
  struct Result {
    bool Done = false;
    EntryOutcome Outcome = EntryOutcome::Written;
    std::string Text;
    std::string Warning;
  };
  void PrintReady();
  void DrawBar(bool force);
  void ClearBar();
  // Writes what is pending: at once on a terminal, with whole, or after a failure or a warning; else once a
  // block has gathered or a while has passed.
  void Emit(bool whole = false);
  double Elapsed() const;

  std::mutex Mutex_;
  std::ostream& Err_;
  bool Terminal_;
  std::vector<Result> Results_;
  std::size_t NextToPrint_ = 0;
  std::size_t Done_ = 0;
  std::size_t Failed_ = 0;
  std::size_t WithoutPixels_ = 0;
  std::string Pending_;  // what goes out in the next single write
  bool Urgent_ = false;  // Pending_ holds a failure or a warning
  std::chrono::steady_clock::time_point Start_;
  std::chrono::steady_clock::time_point LastEmit_;
  std::chrono::steady_clock::time_point LastDraw_;
  bool BarShown_ = false;
};

}  // namespace quillmar::cli
