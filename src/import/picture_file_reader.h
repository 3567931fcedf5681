// Reading an edited picture: BMP (16-bit, also with bit fields, 24- and 32-bit) through stb_image, but the
// viewer's own 16-bit files, which hold a picture's pixel memory as it is; PNG (8-bit RGB, opaque RGBA,
// palette, grey) through libpng. Each 8-bit channel goes to the nearest 5-bit one.
#pragma once

#include <functional>
#include <string>

#include "platform/bitmap15.h"
#include "platform/failures.h"

namespace quillmar {

// A picture file that can't be read: "PATH: REASON".
class EPictureFileError : public EFailure {
 public:
  EPictureFileError(const std::string& pathUtf8, const std::string& reason);
  // The reason alone, for a message that names the file already.
  const std::string& Reason() const { return Reason_; }

 private:
  std::string Reason_;
};

// Called with the width and height that a picture file's header gives, before any of its pixels are
// decoded; it refuses the picture by throwing.
using TPictureSizeCheck = std::function<void(int width, int height)>;

// Reads the BMP or PNG file at path, recognised by its first bytes whatever its name. A file of 0 bytes is
// a picture without pixels, as the viewer writes one (0 x 0 to checkSize). Fails with EPictureFileError when
// the file can't be read, is neither BMP nor PNG, is damaged or cut short, has a colour index outside its
// palette or a pixel that is not fully opaque; and with what checkSize throws.
TBitmap15 ReadPictureFile(const std::string& path, const TPictureSizeCheck& checkSize = {});

}  // namespace quillmar
