// What a gallery shows: the chosen sections in catalogue order, each entry with its name, reference,
// picture and thumbnail, or why it has none.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmar {

// The folders of a gallery's pictures and thumbnails, inside its folder; an entry's two files have the
// same name in both.
inline constexpr const char* kGalleryPictures = "pictures";
inline constexpr const char* kGalleryThumbs = "thumbs";

enum class TGalleryState { Picture, WithoutPixels, Failed };

struct TGalleryEntry {
  int Section = 0;       // from 1
  int Entry = 0;         // from 1
  std::string Id;        // "03-012": the numbers of its file name, and the page's address of it
  std::string Name;      // UTF-8
  std::string Ref;       // UTF-8, as the catalogue writes it
  std::string FileName;  // the file's name inside pictures/ and thumbs/
  TGalleryState State = TGalleryState::Picture;
  int Width = 0;
  int Height = 0;
  int ThumbWidth = 0;
  int ThumbHeight = 0;
};

struct TGallerySection {
  int Number = 0;
  std::string Caption;  // UTF-8
  std::vector<TGalleryEntry> Entries;
};

struct TGallery {
  std::vector<TGallerySection> Sections;

  std::size_t EntryCount() const {
    std::size_t count = 0;
    for (const TGallerySection& section : Sections) count += section.Entries.size();
    return count;
  }
};

}  // namespace quillmar
