/*
 * Works out how many jobs may run at once from what Linux reports about this process. ThisMachine
 * gathers the processors and the smaller of two memory figures, with 0 standing for a figure that
 * isn't known, and ChooseJobCount turns these and the asked count into a number and perhaps a
 * note. ChooseJobCount reads nothing from the system, so its result depends on its arguments
 * alone.
 */
#include "cli/job_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quillmar::cli {

namespace {

// MemAvailable of /proc/meminfo in bytes, 0 when it can't be read.
std::uint64_t SystemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Takes a line as three fields, which holds for the lines up to the wanted one; a line without a
  // unit would shift the fields after it.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

// What the memory limit of the process's control group (version 2) still leaves, 0 when there is none.
std::uint64_t GroupAvailable() {
  std::ifstream group("/proc/self/cgroup");
  std::string line;
  std::string path;
  while (std::getline(group, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty()) return 0;
  const std::string folder = "/sys/fs/cgroup" + path;
  std::ifstream maxFile(folder + "/memory.max");
  std::ifstream currentFile(folder + "/memory.current");
  std::string maxText;
  std::uint64_t current = 0;
  // "max" is how the group says it has no limit. A file that can't be read counts the same.
  if (!(maxFile >> maxText) || maxText == "max" || !(currentFile >> current)) return 0;
  std::uint64_t limit = 0;
  std::istringstream(maxText) >> limit;
  // A group at or over its limit gives 1, since 0 would read as no limit; ChooseJobCount makes one
  // job of it.
  return limit > current ? limit - current : 1;
}

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

TMachine ThisMachine() {
  TMachine machine;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    machine.Processors = std::max(1, CPU_COUNT(&set));
  } else {
    // sysconf gives -1 on failure, which becomes one processor.
    machine.Processors = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  }
  const std::uint64_t system = SystemAvailable();
  const std::uint64_t group = GroupAvailable();
  machine.AvailableBytes = system == 0 ? group : group == 0 ? system : std::min(system, group);
  return machine;
}

TJobChoice ChooseJobCount(std::optional<int> asked, const TMachine& machine) {
  const int processors = std::max(1, machine.Processors);
  int byMemory = processors;
  if (machine.AvailableBytes > 0) {
    // 1 GiB gives 8 jobs, and anything under 128 MiB still gives 1. The upper bound keeps the cast
    // within int.
    byMemory = static_cast<int>(std::clamp<std::uint64_t>(machine.AvailableBytes / kBytesPerJob, 1, 1 << 20));
  }
  const int bound = std::min(processors, byMemory);
  TJobChoice choice;
  choice.Jobs = std::min(asked.value_or(processors), bound);
  // With 12 asked, 8 processors and 512 MiB, byMemory and bound are 4 and the note blames memory.
  // On a tie it names the processors.
  if (asked && *asked > bound) {
    choice.Note = "note: --jobs " + std::to_string(*asked) + " lowered to " + std::to_string(bound) + " (" +
                  (byMemory < processors ? "memory available for " + Counted(byMemory, "job", "jobs")
                                         : Counted(processors, "processor", "processors") + " available") +
                  ")";
  }
  return choice;
}

}  // namespace quillmar::cli
