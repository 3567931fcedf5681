/*
 * Takes the outcomes that workers deliver in any order and writes them to one stream in entry
 * order, with a progress bar on a terminal and numbered lines elsewhere. Finished stores a result,
 * prints what is ready from the front of the list, redraws the bar and offers the gathered text to
 * the stream. Output collects in Pending_ and leaves through Emit. The helpers that touch this
 * shared state take no lock, so their caller must hold Mutex_. Finish belongs after the last
 * Finished.
 */
#include "cli/export_report.h"

#include <cmath>
#include <cstdio>

#include "cli/terminal_text.h"

namespace quillmar::cli {

namespace {

constexpr int kBarCells = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Away from a terminal, lines of written entries are gathered into blocks of this size, and written at the
// latest this long after the last block, so that a reader of the pipe still sees the export move.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr auto kLongestWait = std::chrono::seconds(1);

// Rounded before it is split, so 59.6 gives "1:00" and never "0:60"; 3725 gives "1:02:05".
std::string Duration(double seconds) {
  const long long total = std::llround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string ProgressBarText(std::size_t done, std::size_t total, double elapsedSeconds) {
  // An empty export shows a full bar instead of dividing by zero. The division rounds down, so the
  // last cell fills only when done reaches total.
  const int filled = total == 0 ? kBarCells : static_cast<int>(done * kBarCells / total);
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "]  " +
                    std::to_string(done) + "/" + std::to_string(total);
  // No rate exists before the first entry is done. With 10 of 100 done in 5 seconds the rate is
  // 2.0/s, and the 90 left take "0:45".
  if (done > 0 && elapsedSeconds > 0) {
    const double rate = static_cast<double>(done) / elapsedSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f/s  %s left", rate,
                  Duration(static_cast<double>(total - done) / rate).c_str());
    bar += text;
  }
  return bar;
}

// Members are initialised in the order of their declaration, so Start_ must stay declared before
// LastEmit_, which copies it.
TExportReport::TExportReport(std::ostream& err, bool terminal, std::size_t total)
    : Err_(err),
      Terminal_(terminal),
      Results_(total),
      Start_(std::chrono::steady_clock::now()),
      LastEmit_(Start_) {
  std::lock_guard lock(Mutex_);
  DrawBar(true);
  Emit(true);
}

// To be called once for each index, since Done_ counts calls; at() throws for an index outside the
// list.
void TExportReport::Finished(std::size_t index, EntryOutcome outcome, std::string text, std::string warning) {
  std::lock_guard lock(Mutex_);
  Result& result = Results_.at(index);
  result.Done = true;
  result.Outcome = outcome;
  result.Text = std::move(text);
  result.Warning = std::move(warning);
  ++Done_;
  if (outcome == EntryOutcome::Failed) ++Failed_;
  if (outcome == EntryOutcome::WithoutPixels) ++WithoutPixels_;
  PrintReady();
  DrawBar(false);
  Emit();
}

std::size_t TExportReport::Finish(const std::string& outDir) {
  std::lock_guard lock(Mutex_);
  PrintReady();
  ClearBar();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", Elapsed());
  // With 10 done, of which 1 failed and 2 had no pixels, this says "exported 7 of 10".
  Pending_ += "exported " + std::to_string(Done_ - Failed_ - WithoutPixels_) + " of " +
              std::to_string(Results_.size()) + " entries to ";
  AppendEscaped(outDir, Pending_);
  if (WithoutPixels_ > 0) Pending_ += ", " + std::to_string(WithoutPixels_) + " without pixels";
  if (Failed_ > 0) Pending_ += ", " + std::to_string(Failed_) + " failed";
  Pending_ += " in ";
  Pending_ += seconds;
  Pending_ += " s\n";
  Emit(true);
  Err_.flush();
  return Failed_;
}

void TExportReport::PrintReady() {
  // Lines come out in entry order, so the report reads the same for any number of workers.
  while (NextToPrint_ < Results_.size() && Results_[NextToPrint_].Done) {
    Result& result = Results_[NextToPrint_];
    // Raised before the line is built, so that it serves there as the entry's number counted from
    // 1.
    ++NextToPrint_;
    if (!result.Warning.empty()) {
      Urgent_ = true;
      ClearBar();
      Pending_ += "quillmar-cli: warning: ";
      AppendEscaped(result.Warning, Pending_);
      Pending_ += '\n';
    }
    if (result.Outcome == EntryOutcome::Failed) {
      Urgent_ = true;
      ClearBar();
      Pending_ += "quillmar-cli: ";
      AppendEscaped(result.Text, Pending_);
      Pending_ += '\n';
    } else if (!Terminal_ || result.Outcome == EntryOutcome::WithoutPixels) {
      ClearBar();
      if (!Terminal_) {
        Pending_ += "[" + std::to_string(NextToPrint_) + "/" + std::to_string(Results_.size()) + "] ";
      }
      AppendEscaped(result.Text, Pending_);
      if (result.Outcome == EntryOutcome::WithoutPixels) Pending_ += ": without pixels, not written";
      Pending_ += '\n';
    }
    // Replaced by new strings because clear() would keep their buffers for the rest of the export.
    result.Text = std::string();
    result.Warning = std::string();
  }
}

void TExportReport::DrawBar(bool force) {
  if (!Terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // A bar that a printed line has just cleared is drawn again at once, and so is the one for the
  // last entry, which would otherwise stop short of the total.
  if (!force && BarShown_ && now - LastDraw_ < kRedrawInterval && Done_ < Results_.size()) return;
  LastDraw_ = now;
  Pending_ += "\r\033[K" + ProgressBarText(Done_, Results_.size(), Elapsed());
  BarShown_ = true;
}

void TExportReport::ClearBar() {
  if (!BarShown_) return;
  Pending_ += "\r\033[K";
  BarShown_ = false;
}

// No timer stands behind the longest wait: it is checked only when a call comes, so held lines
// stay until the next entry finishes or Finish passes whole.
void TExportReport::Emit(bool whole) {
  if (Pending_.empty()) return;
  // A line per write would cost a system call per entry, and one of the reader's wake-ups; a failure or a
  // warning goes out at once.
  const auto now = std::chrono::steady_clock::now();
  if (!Terminal_ && !whole && !Urgent_ && Pending_.size() < kBlockBytes && now - LastEmit_ < kLongestWait)
    return;
  Err_.write(Pending_.data(), static_cast<std::streamsize>(Pending_.size()));
  if (Terminal_) Err_.flush();
  Pending_.clear();
  Urgent_ = false;
  LastEmit_ = now;
}

double TExportReport::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
}

}  // namespace quillmar::cli
