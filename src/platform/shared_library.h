// Shared libraries that a program loads when it first calls into them, not at its start: a command that
// needs none of them (list) starts without their cost.
#pragma once

namespace quillmar {

// The address of the function name in the library of that soname, which the first call loads and the
// program keeps to its end. Fails with EFailure: "the library SONAME can't be loaded: REASON", or "the
// library SONAME has no function NAME".
void* LibraryFunction(const char* soname, const char* name);

}  // namespace quillmar
