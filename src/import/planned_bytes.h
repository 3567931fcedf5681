// TPlannedBytes: the new bytes an import plans for the archive, by position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace quillmar {

// Positions [Begin, End).
struct TPlannedSpan {
  std::int64_t Begin = 0;
  std::int64_t End = 0;
};

// Held in blocks of neighbouring positions, so that a changed tile costs a block, not a node per byte.
class TPlannedBytes {
 public:
  void Set(std::int64_t position, std::uint8_t value);
  // The byte at position keeps what the archive holds.
  void Erase(std::int64_t position);
  // Writes the planned bytes among positions [first, first + count) over out[0 .. count).
  void Overlay(std::int64_t first, std::size_t count, std::uint8_t* out) const;
  bool Empty() const { return Blocks_.empty(); }
  void Clear() {
    Blocks_.clear();
    Undo_.clear();
  }
  // Changes since the last KeepChanges (or since the start) are held apart until they are kept or undone:
  // KeepChanges keeps them, UndoChanges takes them back, ChangedSinceKept gives their positions (a position
  // changed twice, twice).
  void KeepChanges() { Undo_.clear(); }
  void UndoChanges();
  std::vector<std::int64_t> ChangedSinceKept() const;
  // The spans that hold every planned position, in archive order; planned positions at most
  // mostBytesBetween apart share one.
  std::vector<TPlannedSpan> Spans(std::int64_t mostBytesBetween) const;

 private:
  static constexpr std::int64_t kBlockBytes = 1024;
  struct TBlock {
    std::array<std::uint8_t, kBlockBytes> Values{};
    std::array<std::uint64_t, kBlockBytes / 64> Planned{};  // a bit for each position
  };
  // What a position held before a change: planned with Value, or not planned.
  struct TUndo {
    std::int64_t Position;
    bool Planned;
    std::uint8_t Value;
  };
  // The state of position, for its undo.
  TUndo Before(std::int64_t position) const;
  void Put(std::int64_t position, std::uint8_t value);
  void Remove(std::int64_t position);

  std::map<std::int64_t, TBlock> Blocks_;  // by position / kBlockBytes; none without a planned byte
  std::vector<TUndo> Undo_;                // in the order of the changes
};

}  // namespace quillmar
