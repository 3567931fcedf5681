#include "cli/worker_threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace quillmar::cli {

void RunOnWorkers(std::size_t count, const std::function<void()>& work) {
  std::vector<std::thread> workers;
  for (std::size_t w = 1; w < count; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: those running share the work
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quillmar::cli
