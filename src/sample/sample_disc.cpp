/*
 * Lays the drawn pictures out as one archive in memory, builds the catalogue text from the offsets
 * recorded on the way, and only then touches the disk. The order matters: a reference in the
 * catalogue is the byte offset of a picture's record, so the records have to be placed before the
 * first entry line is made. The archive goes out alone or wrapped in a disc image, with the
 * catalogue as a separate file beside it, written last. A failure throws, and files written before
 * it stay behind.
 */
#include "sample/sample_disc.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "decode/record_encoder.h"
#include "disc/image_writer.h"
#include "platform/cp932.h"
#include "platform/whole_file.h"

namespace quillmar {

namespace {

// Records begin on these boundaries, as files on a disc begin on sectors; the gaps are zero bytes.
constexpr std::size_t kRecordAlignment = 2048;

// Offset 4096 gives "4096", or "$1000" when hex is set.
std::string ReferenceText(std::int64_t offset, bool hex) {
  if (!hex) return std::to_string(offset);
  char text[16];
  std::snprintf(text, sizeof text, "$%llX", static_cast<unsigned long long>(offset));
  return text;
}

[[noreturn]] void FailWriting(const std::string& path, int error) {
  throw std::runtime_error("can't write " + path + ": " + std::strerror(error));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (const int error = WriteFileContent(path, bytes)) FailWriting(path, error);
}

}  // namespace

std::vector<std::string> WriteSampleDisc(const std::string& folder, SampleDiscForm form) {
  const TSampleDisc disc = BuildSampleDisc();

  std::string archive;
  std::vector<std::int64_t> offsets;
  for (const TBitmap15& picture : disc.Pictures) {
    // Rounds the end up to a multiple of 2048 before the record is placed: 5000 becomes 6144,
    // while 0 and 4096 stay as they are.
    archive.resize((archive.size() + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment, '\0');
    offsets.push_back(static_cast<std::int64_t>(archive.size()));
    const std::vector<std::uint8_t> record = EncodeRecord(picture);
    archive.append(record.begin(), record.end());
  }

  std::string catalog;
  auto line = [&catalog](const std::string& text) { catalog += Utf8ToCp932(text) + "\r\n"; };
  line("; Quillmar のサンプルディスク：絵はすべてプログラムで描いたものです");
  for (std::size_t s = 0; s < disc.Sections.size(); ++s) {
    // The palette samples are named by hexadecimal offsets, the rest by decimal ones.
    const bool hex = s == 2;
    if (hex) line("; この節の参照は 16 進数で書いてあります");
    line("[" + disc.Sections[s].Caption + "]");
    for (const TSampleEntry& entry : disc.Sections[s].Entries) {
      std::string ref;
      for (const int picture : entry.Pictures) {
        // Two pictures give a reference like "4096&8192"; the space added below separates it from
        // the name.
        if (!ref.empty()) ref += "&";
        ref += ReferenceText(offsets[static_cast<std::size_t>(picture)], hex);
      }
      line(ref + " " + entry.Name);
    }
  }

  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    // A missing folder may have set error above, which is no failure; this call sets it anew, so
    // the check sees only its own outcome.
    std::filesystem::create_directories(folder, error);
    if (error) FailWriting(folder, error.value());
  }
  const std::filesystem::path base(folder);
  const std::string stem = (base / kSampleImageStem).string();
  std::vector<std::string> written;
  switch (form) {
    case SampleDiscForm::Folder:
      written = {(base / kSampleArchiveName).string()};
      break;
    case SampleDiscForm::Iso:
      written = {stem + ".iso"};
      break;
    case SampleDiscForm::BinCue:
      written = {stem + ".bin", stem + ".cue"};
      break;
  }
  if (form == SampleDiscForm::Folder) {
    WriteFile(written[0], archive);
  } else {
    const std::string iso = MakeIsoImage({{kSampleArchiveName, archive}}, "QUILLMAR_SAMPLE");
    WriteFile(written[0], form == SampleDiscForm::Iso ? iso : MakeRawMode2Track(iso));
    if (form == SampleDiscForm::BinCue) {
      // The cue sheet names the BIN by its bare file name, so the pair can be moved together.
      WriteFile(written[1], MakeCueSheet(std::string(kSampleImageStem) + ".bin"));
    }
  }
  written.push_back((base / kSampleCatalogName).string());
  WriteFile(written.back(), catalog);
  return written;
}

}  // namespace quillmar
