#include "cli/export_report.h"

#include <cmath>
#include <cstdio>

namespace quillmar::cli {

namespace {

constexpr int kBarCells = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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
  const int filled = total == 0 ? kBarCells : static_cast<int>(done * kBarCells / total);
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "]  " +
                    std::to_string(done) + "/" + std::to_string(total);
  if (done > 0 && elapsedSeconds > 0) {
    const double rate = static_cast<double>(done) / elapsedSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f/s  %s left", rate,
                  Duration(static_cast<double>(total - done) / rate).c_str());
    bar += text;
  }
  return bar;
}

TExportReport::TExportReport(std::ostream& err, bool terminal, std::size_t total)
    : Err_(err), Terminal_(terminal), Results_(total), Start_(std::chrono::steady_clock::now()) {
  std::lock_guard lock(Mutex_);
  DrawBar(true);
}

void TExportReport::Finished(std::size_t index, bool succeeded, std::string text) {
  std::lock_guard lock(Mutex_);
  Result& result = Results_.at(index);
  result.Done = true;
  result.Succeeded = succeeded;
  result.Text = std::move(text);
  ++Done_;
  if (!succeeded) ++Failed_;
  PrintReady();
  DrawBar(false);
}

std::size_t TExportReport::Finish(const std::string& outDir) {
  std::lock_guard lock(Mutex_);
  PrintReady();
  ClearBar();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", Elapsed());
  Err_ << "exported " << (Done_ - Failed_) << " of " << Results_.size() << " entries to " << outDir;
  if (Failed_ > 0) Err_ << ", " << Failed_ << " failed";
  Err_ << " in " << seconds << " s\n";
  Err_.flush();
  return Failed_;
}

void TExportReport::PrintReady() {
  // Lines come out in entry order, so the report reads the same for any number of workers.
  while (NextToPrint_ < Results_.size() && Results_[NextToPrint_].Done) {
    Result& result = Results_[NextToPrint_];
    ++NextToPrint_;
    if (!result.Succeeded) {
      ClearBar();
      Err_ << "quillmar-cli: " << result.Text << '\n';
    } else if (!Terminal_) {
      Err_ << "[" << NextToPrint_ << "/" << Results_.size() << "] " << result.Text << '\n';
    }
    result.Text = std::string();
  }
}

void TExportReport::DrawBar(bool force) {
  if (!Terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && BarShown_ && now - LastDraw_ < kRedrawInterval && Done_ < Results_.size()) return;
  LastDraw_ = now;
  Err_ << "\r\033[K" << ProgressBarText(Done_, Results_.size(), Elapsed());
  Err_.flush();
  BarShown_ = true;
}

void TExportReport::ClearBar() {
  if (!BarShown_) return;
  Err_ << "\r\033[K";
  BarShown_ = false;
}

double TExportReport::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
}

}  // namespace quillmar::cli
