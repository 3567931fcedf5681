// A record's bytes and an edit of its picture, imported as the command line imports them.
//
// Input: byte 0 is the number of pixel edits n, byte 1 the flags (bit 0: exact, refuse instead of reducing
// colours), then n edits of 6 bytes (x and y, little-endian 16-bit, folded into the picture; the pixel's new
// colour, bit 15 dropped); the rest is the record, which the archive holds at offset 16 between 16 bytes
// before it and 16 after it. Inputs of more than 8 edits, and records whose maps have more than 256 cells or
// 16 rows, are passed over: every map row costs a band of the sheet and every edit may cost a colour
// reduction, and a few such inputs in the corpus slow the whole search to a crawl. The replay-only inputs
// import many edits and larger records, in every build.
//
// The import either refuses the picture, leaving every byte of the archive as it was, or writes it: then the
// record drawn anew from the archive is the edited picture, but in tiles whose colours were reduced, where
// no channel is further off than the reported error; and no byte changed outside the record's tile data and
// palette table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "fuzz_support.h"
#include "import/entry_import.h"
#include "import/import_refusal.h"
#include "platform/bitmap15.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kControlBytes = 2;
constexpr std::size_t kEditBytes = 6;
constexpr std::int32_t kOffset = 16;
constexpr int kMostCellsOfAFuzzedMap = 256;
constexpr int kMostRowsOfAFuzzedMap = 16;
constexpr std::size_t kMostEditsOfAFuzzedInput = 8;

struct TPixelEdit {
  int X;
  int Y;
  int Colour;
};

std::string Input(const std::vector<TPixelEdit>& edits, int flags, const std::vector<std::uint8_t>& record) {
  std::string bytes;
  bytes.push_back(static_cast<char>(edits.size()));
  bytes.push_back(static_cast<char>(flags));
  for (const TPixelEdit& e : edits) {
    for (const int v : {e.X & 255, e.X >> 8, e.Y & 255, e.Y >> 8, e.Colour & 255, e.Colour >> 8})
      bytes.push_back(static_cast<char>(v));
  }
  bytes.append(record.begin(), record.end());
  return bytes;
}

// count edits spread over the picture, each of its own colour.
std::vector<TPixelEdit> SpreadEdits(int count, int seed) {
  std::vector<TPixelEdit> edits;
  for (int i = 0; i < count; ++i)
    edits.push_back(
        {(seed * 37 + i * 11) % 200, (seed * 13 + i * 7) % 200, (seed * 977 + i * 4099) & 0x7FFF});
  return edits;
}

// A picture of 3 x 2 cells: four colours in most of them, an empty one at (1, 1), and all 16 colours of its
// palette in the cell at (2, 1), where one new colour makes the tile too many.
std::vector<std::uint8_t> SeedRecord() {
  TBitmap15 picture(48, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      picture.Row(y)[x] = static_cast<Color15>((x / 4 % 4) * 0x421 + 3 * (x / 16) + 0x1000 * (y / 16) + 1);
  picture.Fill(16, 16, 16, 16, 0);
  for (int y = 16; y < 32; ++y)
    for (int x = 32; x < 48; ++x) picture.Row(y)[x] = static_cast<Color15>(0x0400 + (x - 32) * 0x21 + 1);
  return EncodeRecord(picture);
}

}  // namespace

std::vector<std::string> SeedInputs() {
  const std::vector<std::uint8_t> encoded = SeedRecord();
  std::vector<std::uint8_t> shortData = encoded;
  shortData[4] = 3;  // tiles read past the tile data
  std::vector<std::uint8_t> noPalettes = encoded;
  noPalettes[6] = 0;
  const std::vector<TPixelEdit> newColours = {{33, 17, 0x7C00}, {40, 20, 0x03E0}, {47, 31, 0x001F}};
  return {Input({}, 0, encoded),
          Input(SpreadEdits(3, 2), 0, encoded),
          Input(newColours, 0, encoded),          // reduced to 16 colours
          Input(newColours, 1, encoded),          // refused as exact
          Input({{20, 20, 0x1234}}, 0, encoded),  // in the empty cell
          Input(SpreadEdits(2, 5), 0, shortData),
          Input(SpreadEdits(2, 6), 0, noPalettes)};
}

// The harness's own checks are left out of the coverage that guides the search: they would only slow it.
QUILLMAR_FUZZ_NO_COVERAGE bool SameOutside(const std::string& a, const std::string& b, std::size_t first,
                                           std::size_t last) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (i < first || i >= last)) return false;
  }
  return true;
}

// Every pixel drawn is the wanted one, but in tiles whose colours were reduced, where no channel is further
// off than the reduction reported.
QUILLMAR_FUZZ_NO_COVERAGE void CheckDrawnIsWanted(const TBitmap15& drawn, const TBitmap15& wanted,
                                                  const std::vector<TColorReduction>& reductions) {
  if (drawn.Empty()) return;  // and it has no pixel memory
  for (int y = 0; y < drawn.Height(); ++y) {
    if (std::memcmp(drawn.Row(y), wanted.Row(y), sizeof(Color15) * static_cast<std::size_t>(drawn.Width())) ==
        0)
      continue;
    for (int x = 0; x < drawn.Width(); ++x) {
      const Color15 a = drawn.Row(y)[x];
      const Color15 b = wanted.Row(y)[x];
      if (a == b) continue;
      const auto reduced = std::find_if(reductions.begin(), reductions.end(), [&](const TColorReduction& r) {
        return r.Column == x / 16 && r.Row == y / 16;
      });
      Check(reduced != reductions.end(), "the drawn picture is not the edited one");
      for (const int shift : {0, 5, 10}) {
        Check(std::abs((a >> shift & 31) - (b >> shift & 31)) <= reduced->LargestError,
              "a reduced colour is further off than reported");
      }
    }
  }
}

// Inputs larger than the fuzzer makes: many edits, reduced and refused as exact; a wide map of many tiles,
// and a tall one.
std::vector<std::string> ReplayOnlyInputs() {
  const std::vector<std::uint8_t> encoded = SeedRecord();
  std::vector<std::string> inputs = {Input(SpreadEdits(40, 3), 0, encoded),
                                     Input(SpreadEdits(40, 4), 1, encoded)};
  int seed = 7;
  for (const auto& [cellsWide, cellsHigh] : {std::pair{40, 12}, std::pair{3, 40}}) {
    TBitmap15 picture(16 * cellsWide, 16 * cellsHigh);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        picture.Row(y)[x] =
            (x / 16 + y / 16) % 3 != 0
                ? 0  // a black cell: a record holds at most 240 tiles
                : static_cast<Color15>((x / 16 * 5 + y / 16 * 3) % 31 * 0x421 + (x + y) % 4 + 1);
    inputs.push_back(Input(SpreadEdits(30, seed++), 0, EncodeRecord(picture)));
  }
  return inputs;
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  if (size < kControlBytes) return 0;
  const std::size_t edits = data[0];
  const bool exact = data[1] & 1;
  const std::size_t recordAt = kControlBytes + kEditBytes * edits;
  if (size < recordAt) return 0;
  std::string archiveBytes(16, '\xEE');
  archiveBytes.append(reinterpret_cast<const char*>(data + recordAt), size - recordAt);
  archiveBytes.append(16, '\xDD');
  // The header is read as the archive holds it: a record shorter than its header takes its map size from
  // the bytes after it.
  if (!ReplayingSlowInputs()) {
    if (edits > kMostEditsOfAFuzzedInput) return 0;
    const int mapWidth = static_cast<std::uint8_t>(archiveBytes[kOffset + 8]);
    const int mapHeight = static_cast<std::uint8_t>(archiveBytes[kOffset + 9]);
    if (mapWidth * mapHeight > kMostCellsOfAFuzzedMap || mapHeight > kMostRowsOfAFuzzedMap) return 0;
  }
  static const std::string path = ScratchFolder() + "/ALL.DAT";
  WriteWholeFile(path, archiveBytes);

  // The picture the archive shows, drawn from the bytes it was written from: the archive target proves
  // the reading of the file.
  TBitmap15 sheet;
  TBitmap15 wanted;
  RenderRecordFromMemory(reinterpret_cast<const std::uint8_t*>(archiveBytes.data()) + kOffset,
                         archiveBytes.size() - kOffset, 0, sheet, wanted);
  for (std::size_t i = 0; i < edits && !wanted.Empty(); ++i) {
    const std::uint8_t* e = data + kControlBytes + kEditBytes * i;
    const int x = (e[0] | e[1] << 8) % wanted.Width();
    const int y = (e[2] | e[3] << 8) % wanted.Height();
    wanted.Row(y)[x] = static_cast<Color15>((e[4] | e[5] << 8) & 0x7FFF);
  }

  TEntryImport plan;
  bool refused = false;
  {
    TArchiveEditor editor(path, "q:\\ALL.DAT");
    try {
      plan = PlanEntryImport(editor, {kOffset, {}}, wanted, TByteUses(), exact);
      for (const TRecordBytes& record : plan.Records) editor.Plan(record);
      editor.Apply();
    } catch (const EImportRefusal&) {
      refused = true;
    }
  }
  std::string after;
  Check(ReadWholeFile(path, after), "the archive can't be read back");
  Check(after.size() == archiveBytes.size(), "the archive changed its size");
  if (refused) {
    Check(after == archiveBytes, "a refused picture changed the archive");
    return 0;
  }

  // Changes stay inside the tile data and the palette table.
  const std::int64_t tileCount = static_cast<std::uint8_t>(archiveBytes[kOffset + 4]);
  const std::int64_t paletteCount = static_cast<std::uint8_t>(archiveBytes[kOffset + 6]);
  const std::size_t firstByte = kOffset + 16;
  const std::size_t lastByte = static_cast<std::size_t>(kOffset + 16 + 128 * tileCount + 32 * paletteCount);
  Check(SameOutside(after, archiveBytes, firstByte, lastByte), "a byte outside the record's tiles changed");

  // Drawn from the bytes just read back.
  TBitmap15 drawn;
  RenderRecordFromMemory(reinterpret_cast<const std::uint8_t*>(after.data()) + kOffset,
                         after.size() - kOffset, 0, sheet, drawn);
  Check(drawn.Width() == wanted.Width() && drawn.Height() == wanted.Height(), "the picture changed its size");
  CheckDrawnIsWanted(drawn, wanted, plan.Reductions);
  return 0;
}
