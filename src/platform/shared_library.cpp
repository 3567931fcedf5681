#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/failures.h"

namespace quillmar {

void* LibraryFunction(const char* soname, const char* name) {
  // dlerror's text belongs to the thread, but the load and the look-up are made one at a time so that the
  // text read is that of this call.
  static std::mutex loading;
  const std::lock_guard<std::mutex> lock(loading);
  // Bound lazily and kept local, as a library linked with the program would be; a second open of the same
  // soname finds the loaded library.
  void* const handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const reason = dlerror();
    throw EFailure(std::string("the library ") + soname +
                   " can't be loaded: " + (reason != nullptr ? reason : "no reason given"));
  }
  void* const function = dlsym(handle, name);
  if (function == nullptr) throw EFailure(std::string("the library ") + soname + " has no function " + name);
  return function;
}

}  // namespace quillmar
