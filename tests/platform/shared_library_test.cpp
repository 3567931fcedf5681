// Libraries loaded when first called.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/failures.h"

namespace quillmar {
namespace {

TEST(LibraryFunction, FindsAFunctionAndNamesWhatIsMissing) {
  // The C library is always there: its own abs is the function found.
  const auto abs = reinterpret_cast<int (*)(int)>(LibraryFunction("libc.so.6", "abs"));
  EXPECT_EQ(abs(-3), 3);
  const struct {
    const char* Soname;
    const char* Name;
    std::string Message;
  } missing[] = {
      {"libquillmar-absent.so.0", "f",
       "the library libquillmar-absent.so.0 can't be loaded: libquillmar-absent.so.0: cannot open shared "
       "object file: No such file or directory"},
      {"libc.so.6", "quillmar_absent_function",
       "the library libc.so.6 has no function quillmar_absent_function"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.Name);
    try {
      LibraryFunction(c.Soname, c.Name);
      ADD_FAILURE() << "no failure";
    } catch (const EFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.Message);
    }
  }
}

}  // namespace
}  // namespace quillmar
