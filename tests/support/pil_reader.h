// Python's imaging library (PIL) as the independent reader of the pictures we write, run as a child process.
#pragma once

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmar::testing {

// The Python that imports PIL: /usr/bin/python3 first (Debian's python3-pil belongs to the system's
// interpreter, which another python3 on the PATH may hide), then python3 on the PATH; empty when neither
// does.
inline const std::string& PilPython() {
  static const std::string python = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      const std::string command = std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return python;
}

struct TCommandOutput {
  int Status = -1;  // as pclose returns it; -1 when the shell could not be started
  std::string Text;
};

// Runs command through the shell and returns everything it wrote to its standard output, and its status.
inline TCommandOutput RunCapturing(const std::string& command) {
  TCommandOutput output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.Text.append(buffer, got);
  output.Status = ::pclose(pipe);
  return output;
}

// The picture as PIL reads the file at path: "W H MODE" and its pixel bytes in hexadecimal (or what Python
// wrote to its error output instead); empty when no Python with PIL is installed.
inline std::string PilDescription(const std::filesystem::path& path) {
  if (PilPython().empty()) return std::string();
  std::string text =
      RunCapturing(PilPython() +
                   " -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.load(); "
                   "print(i.width, i.height, i.mode, i.tobytes().hex())' '" +
                   path.string() + "' 2>&1")
          .Text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace quillmar::testing
