/*
 * Splits a reference at "&", converts the parts through StrToInt and hands the offsets to a
 * drawing callback.
 */
#include "catalog/entry_ref.h"

#include <string_view>

#include "platform/cp932.h"
#include "platform/integer_text.h"

namespace quillmar {

namespace {

constexpr std::size_t kMaxSecondPartBytes = 999;

}  // namespace

EntryOffsets ParseEntryRef(std::string_view ref) {
  const std::size_t amp = FindCp932Byte(ref, '&');
  if (amp == std::string_view::npos) return EntryOffsets{StrToInt(ref), std::nullopt};
  EntryOffsets offsets;
  offsets.First = StrToInt(ref.substr(0, amp));
  // For "4096&" this is an empty text, which StrToInt rejects; bytes past the limit are ignored.
  offsets.Second = StrToInt(ref.substr(amp + 1, kMaxSecondPartBytes));
  return offsets;
}

void DrawEntryRef(std::string_view ref, const std::function<void(std::int32_t offset, int slot)>& draw) {
  const EntryOffsets offsets = ParseEntryRef(ref);
  draw(offsets.First, 0);
  // Tests presence, not value: a second offset of 0 is drawn.
  if (offsets.Second) draw(*offsets.Second, 1);
}

}  // namespace quillmar
