// The replay program of a fuzz target: runs the target on every input it makes and on every file in the
// folders (or files) named on the command line, the crashes found earlier, so that a fixed crash stays fixed.
// A broken invariant aborts, which fails the test that runs this program.
//
//   <target>_replay [PATH...]          replay the seeds, then each file of each PATH
//   <target>_replay --write-seeds DIR  write the seeds into DIR as files, the fuzzer's starting corpus
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quillmar::fuzz {

__attribute__((weak)) std::vector<std::string> ReplayOnlyInputs() {
  return {};
}

}  // namespace quillmar::fuzz

namespace {

namespace fs = std::filesystem;

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// The files of path (itself when it is a file), in name order. A folder that isn't there holds no crashes
// yet.
std::vector<fs::path> InputFiles(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_regular_file(path)) return {path};
  if (!fs::is_directory(path)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name[0] != '.' && name.rfind("README", 0) != 0)
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> seeds = quillmar::fuzz::SeedInputs();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    fs::create_directories(argv[2]);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "seed-%03zu", i);
      quillmar::fuzz::WriteWholeFile((fs::path(argv[2]) / name).string(), seeds[i]);
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), argv[2]);
    return 0;
  }

  const std::vector<std::string> replayOnly = quillmar::fuzz::ReplayOnlyInputs();
  for (const std::string& seed : seeds) Run(seed);
  quillmar::fuzz::ReplayingSlowInputs() = true;
  for (const std::string& input : replayOnly) Run(input);
  quillmar::fuzz::ReplayingSlowInputs() = false;
  std::size_t saved = 0;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& file : InputFiles(argv[i])) {
      std::string input;
      quillmar::fuzz::Check(quillmar::fuzz::ReadWholeFile(file.string(), input), "can't read a saved input");
      std::printf("replaying %s\n", file.c_str());
      std::fflush(stdout);
      Run(input);
      ++saved;
    }
  }
  std::printf("%zu seeds and %zu saved inputs replayed\n", seeds.size() + replayOnly.size(), saved);
  return 0;
}
