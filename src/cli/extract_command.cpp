#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/entry_picture.h"
#include "cli/exit_codes.h"
#include "disc/archive_location.h"
#include "disc/archive_stream.h"
#include "export/replacement_file.h"
#include "platform/failures.h"

namespace quillmar::cli {

const CommandDef& ExtractCommand() {
  static const CommandDef command{
      .Name = "extract",
      .Synopsis = R"(usage: quillmar-cli extract --archive PATH -o OUT

Copies the archive ALL.DAT out of a disc image (or from wherever --archive
finds it) into the file OUT, byte for byte. An existing OUT is replaced only
once the new file is whole; a link is followed to the file it names, which is
made when missing. An image cut short inside ALL.DAT is refused, and nothing is
written.

)",
      .Options = {ArchiveOption("a disc image (ISO, BIN/CUE, raw sectors, Nero, Alcohol, CloneCD, cdrdao, "
                                "CHD, gzip or xz), or as for render: a file, a folder holding ALL.DAT, or a "
                                "drive \"d:\""),
                  OutputOption("the file to write")}};
  return command;
}

int RunExtract(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(ExtractCommand(), args);
  const std::string archiveArgument = RequiredValue("extract", options, "archive");
  const std::string output = RequiredValue("extract", options, "output", "-o");

  const ArchiveLocation archive = ResolveArchive(archiveArgument, io.Drives);
  // One open, held with the shared lock from the first read to the last.
  TArchiveStream stream(archive, ArchiveAccess{ArchiveSharing::SharedRead, /*ReadAhead=*/false});
  WarnAboutInterruptedImport(archive, io.Err);
  // A copy padded with zeros would pass for the archive: an image cut short is refused before OUT is
  // touched.
  if (stream.Image() && stream.Image()->IsCut()) {
    throw EFileOpenError(archive.Text, CutImageReason(*stream.Image()));
  }
  TReplacementFile file(output);
  // The archive goes through in pieces, so memory does not grow with its size.
  std::vector<char> piece(1 << 20);
  for (std::size_t got; (got = stream.Read(piece.data(), piece.size())) != 0;) file.Write(piece.data(), got);
  file.Commit();
  return ToInt(ExitCode::Ok);
}

}  // namespace quillmar::cli
