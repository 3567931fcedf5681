// Running one piece of work on several threads at once, for the commands that work through many pictures.
#pragma once

#include <cstddef>
#include <functional>

namespace quillmar::cli {

// Runs work on count threads (the calling one among them) and returns when every run has returned. Where
// the system gives fewer threads, those that started share the work. work takes its items itself.
void RunOnWorkers(std::size_t count, const std::function<void()>& work);

}  // namespace quillmar::cli
