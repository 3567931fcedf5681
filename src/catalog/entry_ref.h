// Entry references: one record offset, or two joined by "&".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

struct EntryOffsets {
  std::int32_t First = 0;               // slot 0
  std::optional<std::int32_t> Second;   // slot 1, for a pair
};

// Converts a reference (bytes, code page 932): both parts of a pair before anything is drawn. Fails with
// EConvertError naming the text that is not an integer.
EntryOffsets ParseEntryRef(std::string_view ref);

// Converts ref, then draws it: draw(first, 0), and for a pair draw(second, 1). A failure of the conversion
// draws nothing; a failure of the first drawing stops before the second.
void DrawEntryRef(std::string_view ref, const std::function<void(std::int32_t offset, int slot)>& draw);

}  // namespace quillmar
