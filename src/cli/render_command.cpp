/*
 * Defines the render command and runs it: one entry of an archive is drawn into a bitmap, which is
 * then written to a file. RunRender resolves the archive, draws, reports records that ran past the
 * end, and opens the output only once there is a picture with pixels. Failures travel as
 * exceptions, so the single return is the success path.
 */
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/entry_picture.h"
#include "cli/exit_codes.h"
#include "cli/terminal_text.h"
#include "disc/archive_location.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar::cli {

// The definition is built on the first call and shared by later ones; RunRender parses its
// arguments against this same object.
const CommandDef& RenderCommand() {
  static const CommandDef command{
      .Name = "render",
      .Synopsis = R"(usage: quillmar-cli render --archive PATH --ref REF -o OUT

Draws one picture as the viewer draws it and writes it to OUT: PNG when OUT
ends in ".png" (in any case), else BMP, byte for byte the file that the
viewer's export writes.

)",
      .Options = {ArchiveOption(),
                  {.Long = "ref",
                   .Value = "REF",
                   .Help = "an entry reference as the catalogue writes it: \"4096\", \"$1000\", or a pair "
                           "\"4096&8192\" (the first record on the left, the second on the right and "
                           "setting the size)"},
                  OutputOption("the file to write; an existing file is replaced")},
      .Remarks = R"(A picture without pixels is refused in either format (exit code 3; nothing is
written). A record that runs past the end of the archive is drawn black where
bytes are missing, with a warning.
)"};
  return command;
}

namespace {

// The reference as the catalogue would hold it: in code page 932, the catalogue's own code.
std::string RefInCatalogCode(const std::string& refUtf8) {
  // A reference such as "4096&8192" is plain ASCII and comes through unchanged. Text that can't be
  // converted is reported as a malformed number, so the caller has one kind of error to expect.
  try {
    return Utf8ToCp932(refUtf8);
  } catch (const std::invalid_argument&) {
    throw EConvertError::NotAnInteger(refUtf8);  // a character the code page lacks is no digit either
  }
}

}  // namespace

int RunRender(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(RenderCommand(), args);
  const std::string archiveArgument = RequiredValue("render", options, "archive");
  const std::string ref = RequiredValue("render", options, "ref");
  const std::string output = RequiredValue("render", options, "output", "-o");

  const ArchiveLocation location = ResolveArchive(archiveArgument, io.Drives);
  const TArchiveHold archive(location);
  // Comes before the drawing, so that the warning is printed even when DrawEntry throws.
  WarnAboutInterruptedImport(location, io.Err);
  TBitmap15 picture;
  // DrawEntry runs once, before the first pass, and fills picture; the loop only reports the
  // offsets it returned.
  for (const std::int32_t offset : DrawEntry(archive, RefInCatalogCode(ref), picture)) {
    io.Err << "quillmar-cli: warning: " << Escaped(ReadPastEndWarning(location, offset)) << '\n';
  }
  // An empty file would pass for a picture; nothing is touched instead.
  if (picture.Empty()) throw EPictureWithoutPixels(output);
  TReplacementFile file(output);
  WritePicture(picture, file, FormatForPath(output));
  // Warnings about missing bytes don't change the exit code.
  return ToInt(ExitCode::Ok);
}

}  // namespace quillmar::cli
