// A forwarder: a function of a shared library, defined in the program under the library's own name, that
// loads the library and finds the function when it is first called, then calls it.
#pragma once

#include "platform/shared_library.h"

#define QUILLMAR_FORWARD(soname, result, name, parameters, arguments)                \
  result name parameters {                                                           \
    static const auto function =                                                     \
        reinterpret_cast<decltype(&name)>(quillmar::LibraryFunction(soname, #name)); \
    return function arguments;                                                       \
  }
