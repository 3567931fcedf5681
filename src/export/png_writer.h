// WritePngFile: a picture as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/replacement_file.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"

namespace quillmar {

// A picture without pixels, which a PNG file can't hold: "PATH: a picture without pixels can't be saved
// as PNG".
class EEmptyPngError : public EFailure {
 public:
  explicit EEmptyPngError(const std::string& pathUtf8);
};

// Writes picture to path as an 8-bit RGB PNG, each 5-bit channel widened to 8 bits (v << 3 | v >> 2). The
// file is complete when this returns; on failure the target is as it was. Fails with EEmptyPngError for a
// picture without pixels (nothing is touched), EFileCreateError(path) when the target can't be created or
// replaced, EStreamWriteError when a write fails part-way.
void WritePngFile(const TBitmap15& picture, const std::string& path);
// The same into file, which is committed; EEmptyPngError names file's display path.
void WritePngFile(const TBitmap15& picture, TReplacementFile& file);

// The bytes of the PNG file that WritePngFile writes for picture, which has pixels. Fails with
// std::bad_alloc when memory runs out.
std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture);

// The PNG file of picture, which has pixels, deflated by a faster level of PngFileBytes's compressor, for a
// fifth more bytes: for a small picture made to be looked at (the gallery's thumbnails).
std::vector<std::uint8_t> PngFileBytesToView(const TBitmap15& picture);

// The pixels [Left, Right) x [Top, Bottom) of a picture.
struct TPixelRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// The rows of the picture last encoded through it, widened and filtered as its PNG deflates them (none for a
// picture too large to be deflated whole), so that the PNG of a copy that differs in a few places widens
// those places alone. One per thread; its memory is kept for the next picture.
class TPngRows {
 public:
  TPngRows();
  ~TPngRows();
  TPngRows(const TPngRows&) = delete;
  TPngRows& operator=(const TPngRows&) = delete;

  // True when they hold the rows of a picture of that size.
  bool Holds(int width, int height) const { return Width_ > 0 && Width_ == width && Height_ == height; }

 private:
  friend std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture, TPngRows& rows);
  friend std::vector<std::uint8_t> PngFileBytesChanged(const TBitmap15& changed,
                                                       const std::vector<TPixelRect>& changes,
                                                       TPngRows& rows);
  int Width_ = 0;
  int Height_ = 0;
  std::vector<std::uint8_t> Rows_;  // empty when no picture's rows are held
};

// PngFileBytes(picture), keeping picture's rows in rows.
std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture, TPngRows& rows);
// The PNG file of changed, a picture that equals the one whose rows `rows` hold except inside changes (which
// may reach past its edges): only those pixels are widened again, and rows then hold changed's rows. The
// bytes are PngFileBytes(changed)'s. Where rows hold no picture of changed's size, this is
// PngFileBytes(changed, rows); else only the pixels of changed inside changes, and in their rows the one on
// either side, are read.
std::vector<std::uint8_t> PngFileBytesChanged(const TBitmap15& changed,
                                              const std::vector<TPixelRect>& changes, TPngRows& rows);

}  // namespace quillmar
