#include "export/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

constexpr const char* kMark = ".quillmar-";
constexpr const char* kEnding = ".tmp";
// The target's name is cut so that "." + name + mark + pid + "-" + 8 + ending stays within 255 bytes.
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::string RandomSuffix() {
  // One generator per thread: the command line writes files from several threads at once.
  thread_local std::mt19937_64 generator{std::random_device{}() ^
                                         (static_cast<std::uint64_t>(::getpid()) << 32)};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(8, '0');
  std::uint64_t bits = generator();
  for (char& c : suffix) {
    c = kDigits[bits % 36];
    bits /= 36;
  }
  return suffix;
}

// A signal handler may read a record at any moment, so a record is filled while it is Claimed and
// becomes Ready only when whole.
enum : int { kFree = 0, kClaimed = 1, kReady = 2 };
struct TRecord {
  std::atomic<int> State{kFree};
  int FolderFd = -1;
  char Name[256] = {};
};
std::array<TRecord, 1024> gRecords;
// Set once a stopping signal has come; from then on no temporary file is made. The handler waits for the
// threads that are making one (gCreating) to have remembered it; a thread that enters later sees gStopping.
std::atomic<bool> gStopping{false};
std::atomic<int> gCreating{0};
constexpr int kMostWaitMilliseconds = 500;

void RemoveOnSignal(int signal) {
  // Only async-signal-safe calls: nanosleep, unlinkat, sigaction, raise.
  gStopping.store(true);
  for (int waited = 0; gCreating.load() > 0 && waited < kMostWaitMilliseconds; ++waited) {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
  for (TRecord& record : gRecords) {
    if (record.State.load() == kReady) SysIo().UnlinkAt(record.FolderFd, record.Name, 0);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kStopSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = &RemoveOnSignal;
      sigemptyset(&handler.sa_mask);
      for (const int other : kStopSignals) sigaddset(&handler.sa_mask, other);
      ::sigaction(signal, &handler, nullptr);
    }
  });
}

// The process id in a name made by TemporaryNameFor, 0 when the name is not one.
pid_t OwnerOf(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t ending = std::strlen(kEnding);
  if (name[0] != '.' || length < ending + 10 || std::strcmp(name + length - ending, kEnding) != 0) return 0;
  const std::size_t randomAt = length - ending - 8;
  if (name[randomAt - 1] != '-') return 0;
  for (std::size_t i = randomAt; i < randomAt + 8; ++i) {
    if (!std::islower(static_cast<unsigned char>(name[i])) &&
        !std::isdigit(static_cast<unsigned char>(name[i])))
      return 0;
  }
  // The digits of the process id run back from the "-" to the mark.
  std::size_t digits = randomAt - 1;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const std::size_t mark = std::strlen(kMark);
  if (digits == randomAt - 1 || digits < mark + 1 || std::strncmp(name + digits - mark, kMark, mark) != 0)
    return 0;
  long long pid = 0;
  for (std::size_t i = digits; i < randomAt - 1; ++i) {
    pid = pid * 10 + (name[i] - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string TemporaryNameFor(const std::string& target) {
  return "." + target.substr(0, kMaxNameInTemporary) + kMark + std::to_string(::getpid()) + "-" +
         RandomSuffix() + kEnding;
}

int RememberTemporary(int folderFd, const std::string& name) {
  if (name.size() >= sizeof(TRecord::Name)) return -1;
  for (std::size_t i = 0; i < gRecords.size(); ++i) {
    int expected = kFree;
    if (!gRecords[i].State.compare_exchange_strong(expected, kClaimed)) continue;
    gRecords[i].FolderFd = folderFd;
    std::memcpy(gRecords[i].Name, name.c_str(), name.size() + 1);
    gRecords[i].State.store(kReady);
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetTemporary(int record) {
  if (record >= 0) gRecords[static_cast<std::size_t>(record)].State.store(kFree);
}

TTemporaryCreation::TTemporaryCreation() {
  static_assert(sizeof(sigset_t) <= sizeof Saved_);
  InstallHandlers();
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : kStopSignals) sigaddset(&stop, signal);
  ::pthread_sigmask(SIG_BLOCK, &stop, reinterpret_cast<sigset_t*>(Saved_));
  gCreating.fetch_add(1);
}

TTemporaryCreation::~TTemporaryCreation() {
  gCreating.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(Saved_), nullptr);
}

bool TTemporaryCreation::Stopping() const {
  return gStopping.load();
}

int RemoveStaleTemporaries(int folderFd) {
  int removed = 0;
  ForEachEntry(folderFd, [&](const char* name) {
    const pid_t owner = OwnerOf(name);
    if (owner == 0 || owner == ::getpid()) return;
    // A process that still runs may still be writing it.
    if (::kill(owner, 0) == 0 || errno != ESRCH) return;
    if (SysIo().UnlinkAt(folderFd, name, 0) == 0) ++removed;
  });
  return removed;
}

}  // namespace quillmar
