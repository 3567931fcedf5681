#include "import/disc_image_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillmar {
namespace {

bool IsCueSheet(const std::string& head) {
  // A cue sheet is text whose lines are commands; its FILE command names the image's data.
  std::istringstream lines(head);
  std::string line;
  for (int n = 0; n < 20 && std::getline(lines, line); ++n) {
    const auto first =
        std::find_if(line.begin(), line.end(), [](unsigned char c) { return !std::isspace(c); });
    std::string word(first, std::find_if(first, line.end(), [](unsigned char c) { return std::isspace(c); }));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    if (word == "FILE" && line.find('"') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

EDiscImageImportError::EDiscImageImportError(const std::string& archiveText)
    : EFailure(archiveText +
               " is a disc image; import writes only into an archive file: 'quillmar-cli extract' "
               "it first and import into the extracted ALL.DAT") {}

bool IsDiscImage(const std::string& realPath) {
  std::ifstream in(realPath, std::ios::binary);
  if (!in) return false;
  std::string head(32774, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  static constexpr unsigned char kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (head.size() >= sizeof kSync && std::memcmp(head.data(), kSync, sizeof kSync) == 0) return true;
  if (head.size() >= 32774 && head.compare(32769, 5, "CD001") == 0) return true;
  return IsCueSheet(head.substr(0, 4096));
}

void RefuseDiscImage(const std::string& realPath, const std::string& archiveText) {
  if (IsDiscImage(realPath)) throw EDiscImageImportError(archiveText);
}

}  // namespace quillmar
