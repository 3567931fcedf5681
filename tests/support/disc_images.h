// Disc images for tests, made as a ripping program would: an ISO 9660 image written by xorriso from a
// folder, its 2048-byte sectors wrapped in the frames of a raw image, and cue sheets naming track files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillmar::testing {

// True when xorriso is installed; tests that need images skip without it.
inline bool HaveXorriso() {
  return std::system("command -v xorriso >/dev/null 2>&1") == 0;
}

// Writes an ISO 9660 image of the files in folder to iso: with Rock Ridge names as the files have them,
// or with plain ISO 9660 names only, upper case with a version suffix ("ALL.DAT;1").
inline void MakeIsoImage(const std::filesystem::path& folder, const std::filesystem::path& iso,
                         const std::string& volumeId, bool rockRidge = true) {
  const std::string command = std::string("xorriso -as mkisofs -quiet ") + (rockRidge ? "" : "--norock ") +
                              "-V '" + volumeId + "' -o '" + iso.string() + "' '" + folder.string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("xorriso failed: " + command);
}

enum class FrameForm { Mode1Raw, Mode2Form1Raw, Mode2Bare };

inline int FrameBytesOf(FrameForm form) {
  return form == FrameForm::Mode2Bare ? 2336 : 2352;
}

// The image with every 2048-byte sector wrapped in its frame: sync, header (address and mode) and, for Mode
// 2, the sub-header of a Form 1 data sector; the error codes after the data are left zero.
inline std::string WrapSectors(const std::string& iso, FrameForm form) {
  std::string out;
  const auto bcd = [](int v) { return static_cast<char>((v / 10) << 4 | v % 10); };
  const std::string subHeader("\x00\x00\x08\x00\x00\x00\x08\x00", 8);
  for (std::size_t at = 0, sector = 0; at < iso.size(); at += 2048, ++sector) {
    std::string frame;
    if (form != FrameForm::Mode2Bare) {
      const int address = static_cast<int>(sector) + 150;
      frame += std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1);
      frame += {bcd(address / 75 / 60), bcd(address / 75 % 60), bcd(address % 75),
                form == FrameForm::Mode1Raw ? '\x01' : '\x02'};
    }
    if (form != FrameForm::Mode1Raw) frame += subHeader;
    frame += iso.substr(at, 2048);
    frame.resize(static_cast<std::size_t>(FrameBytesOf(form)), '\0');
    out += frame;
  }
  return out;
}

}  // namespace quillmar::testing
