// What every fuzz target shares with its replay program: the seed inputs each target makes in code, the one
// scratch folder of the process, whole-file writes, and the check that ends the process when an invariant
// breaks (libFuzzer then keeps the input as a crash).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/whole_file.h"

// For the harness's own loops over whole pictures: the fuzzer's coverage of them tells nothing about the code
// under test and costs more than that code.
#if defined(__clang__)
#define QUILLMAR_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QUILLMAR_FUZZ_NO_COVERAGE
#endif

namespace quillmar::fuzz {

// The inputs the target starts from; each target defines it.
std::vector<std::string> SeedInputs();
// Inputs that the replay runs as well but the fuzzer does not start from: ones so slow that a search started
// from them would spend its time mutating them. The replay program has an empty default that a target may
// replace.
std::vector<std::string> ReplayOnlyInputs();

// True while the replay program runs the replay-only inputs, which a target may take although it passes them
// over when the fuzzer makes them.
inline bool& ReplayingSlowInputs() {
  static bool replaying = false;
  return replaying;
}

// Ends the process, naming the broken invariant, when ok is false.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// A folder of this process under $TMPDIR (or /tmp), made on first use and removed when the process ends
// normally. Every input reuses the same files in it.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmar-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string removed;
    removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern;
  }();
  return folder;
}

// Replaces the content of the file at path by the bytes, with the real system calls.
inline void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "can't write a scratch file");
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    Check(written > 0, "can't write a scratch file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

using quillmar::ReadWholeFile;  // the whole content of a file; false when it can't be read

// Little-endian words for building inputs.
inline void PutU32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace quillmar::fuzz
