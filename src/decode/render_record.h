// The reading of one image record and its composition into the picture: the body of the window's RF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "disc/archive_hold.h"
#include "disc/archive_location.h"
#include "platform/bitmap15.h"
#include "platform/read_stream.h"

namespace quillmar {

// Reads the image record at offset of the archive at archiveRealPath, decodes its tile sheet into sheet
// and composes its picture into picture at slot 0 (alone, or the left half of a pair) or 1 (the right half,
// beside what picture held). archivePathText ("q:\ALL.DAT") names the archive in messages.
// Reads what the archive delivers: bytes past its end read as zero. The picture of slot 0 is 16 x MapWidth by
// 16 x MapHeight pixels; slot 1 makes it 32 x MapWidth by 16 x MapHeight, keeping the earlier pixels at the
// top-left. Fails, with sheet and picture unchanged, with EOffsetError for a negative offset (before the
// archive is opened), EFileOpenError when the archive can't be opened or is held by another process,
// EInOutError when a read fails, std::invalid_argument for a slot other than 0 or 1.
// The archive is held exclusively and read as the record asks unless access says otherwise.
void RenderRecord(const std::string& archiveRealPath, const std::string& archivePathText, std::int32_t offset,
                  int slot, TBitmap15& sheet, TBitmap15& picture, ArchiveAccess access = {});
// The same for the archive at a location: the file itself or the archive inside a disc image, which reads
// the same bytes for the same positions; an image that holds no archive fails as an archive that can't be
// opened.
void RenderRecord(const ArchiveLocation& archive, std::int32_t offset, int slot, TBitmap15& sheet,
                  TBitmap15& picture, ArchiveAccess access = {});
// Draws a pair as RenderRecord(archive, first, 0, ...) followed by RenderRecord(archive, second, 1, ...)
// leaves sheet and picture, each record straight into its half of the pair's picture (the two read side by
// side where access shares the archive). A failure of the first record is thrown, with sheet and picture
// unchanged; a failure of the second is returned, with the first drawn alone (at slot 0); none returns null.
// Fails with std::invalid_argument for an access that asks to learn of cut reads.
[[nodiscard]] std::exception_ptr RenderPair(const ArchiveLocation& archive, std::int32_t first,
                                            std::int32_t second, TBitmap15& sheet, TBitmap15& picture,
                                            ArchiveAccess access = {});
// The picture of RenderRecord(archive.Location(), ...), with the same pixels and failures, for the archive
// held for a whole run: an archive file is read through the hold's one open, at positions, by any number
// of threads at once; an archive inside an image is opened as the hold's Access says. access gives
// ReadAhead and LastReadCut. No tile sheet is made: each cell's tile is decoded straight into the picture.
void RenderPicture(const TArchiveHold& archive, std::int32_t offset, int slot, TBitmap15& picture,
                   ArchiveAccess access);
// The same for the bytes of one record held in memory, bytes[0] being its start and size the bytes the
// archive delivers: reads past them find the end, as at the archive's end. Fails, with sheet and picture
// unchanged, only with std::invalid_argument for a slot other than 0 or 1.
void RenderRecordFromMemory(const std::uint8_t* bytes, std::size_t size, int slot, TBitmap15& sheet,
                            TBitmap15& picture);

// The same as RenderRecordFromMemory without the tile sheet, as RenderPicture draws.
void RenderPictureFromMemory(const std::uint8_t* bytes, std::size_t size, int slot, TBitmap15& picture);

}  // namespace quillmar
