// How many entries an export works on at once.
#include "cli/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmar::cli {
namespace {

// The braces make the shifted value 64 bits wide. The cases use 64 * kGiB, which is 2 to the power
// 36 and would not fit in 32 bits.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(ChooseJobCount, StaysWithinTheProcessorsAndTheMemoryAndSaysWhenItLowers) {
  // Machine is the processor count, then the bytes available. One GiB holds 8 jobs, so the lower
  // of 15 and 8 wins; 0 bytes means unknown and sets no limit. An empty Asked stands for no
  // --jobs, and lowering the default leaves Note empty.
  const struct {
    const char* Name;
    std::optional<int> Asked;
    TMachine Machine;
    int Jobs;
    std::string Note;
  } cases[] = {
      {"default: one per processor", std::nullopt, {15, 64 * kGiB}, 15, ""},
      {"default, little memory: quietly fewer", std::nullopt, {15, kGiB}, 8, ""},
      {"fewer than the processors", 4, {15, 64 * kGiB}, 4, ""},
      {"as many as the processors", 15, {15, 64 * kGiB}, 15, ""},
      {"more than the processors",
       200,
       {2, 64 * kGiB},
       2,
       "note: --jobs 200 lowered to 2 (2 processors available)"},
      {"within the memory", 8, {15, kGiB}, 8, ""},
      {"more than the memory holds, fewer than the processors",
       12,
       {15, kGiB},
       8,
       "note: --jobs 12 lowered to 8 (memory available for 8 jobs)"},
      {"memory for less than one job still runs one",
       3,
       {4, kBytesPerJob / 2},
       1,
       "note: --jobs 3 lowered to 1 (memory available for 1 job)"},
      {"one processor", 2, {1, 64 * kGiB}, 1, "note: --jobs 2 lowered to 1 (1 processor available)"},
      {"memory unknown", 3, {4, 0}, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TJobChoice choice = ChooseJobCount(c.Asked, c.Machine);
    EXPECT_EQ(choice.Jobs, c.Jobs);
    EXPECT_EQ(choice.Note, c.Note);
  }
}

TEST(ThisMachine, CountsTheProcessorsThisProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only";
  // In a child, so the test process keeps its own processors.
  const pid_t child = ::fork();
  if (child == 0) {
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Takes the first two processors the process may already use, not simply 0 and 1, which may
    // lie outside its set: from {4, 5, 6} it takes 4 and 5.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    // Exit code 3 tells a failed setup from a wrong count, which gives 1. _exit skips the exit
    // handlers and buffered output the child inherited from the test process.
    if (::sched_setaffinity(0, sizeof two, &two) != 0) ::_exit(3);
    ::_exit(ThisMachine().Processors == 2 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code means something only after a normal exit, so a child killed by a signal fails
  // too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Zero would read as memory unknown in ChooseJobCount and lift its limit.
  EXPECT_GT(ThisMachine().AvailableBytes, 0u);
}

}  // namespace
}  // namespace quillmar::cli
