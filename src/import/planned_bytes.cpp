/*
 * Keeps planned byte values in sparse blocks, each with a bitmap that tells planned positions from
 * the rest. Set and Erase log a position's earlier state before they touch its block, so that
 * UndoChanges can restore it through the same Put and Remove. Overlay and Spans walk the blocks in
 * key order and find planned bytes by their bits. Positions must not be negative, since the
 * remainder of the division by the block size indexes the block's arrays.
 */
#include "import/planned_bytes.h"

#include <algorithm>
#include <bit>

namespace quillmar {

void TPlannedBytes::Set(std::int64_t position, std::uint8_t value) {
  Undo_.push_back(Before(position));
  Put(position, value);
}

void TPlannedBytes::Erase(std::int64_t position) {
  const TUndo before = Before(position);
  // An unplanned position gets no undo entry, so ChangedSinceKept does not report it.
  if (!before.Planned) return;
  Undo_.push_back(before);
  Remove(position);
}

void TPlannedBytes::UndoChanges() {
  // Newest first, so that a position set to 5 and then to 7 goes back through 5 to its state
  // before both.
  for (auto undo = Undo_.rbegin(); undo != Undo_.rend(); ++undo) {
    if (undo->Planned) {
      Put(undo->Position, undo->Value);
    } else {
      Remove(undo->Position);
    }
  }
  Undo_.clear();
}

std::vector<std::int64_t> TPlannedBytes::ChangedSinceKept() const {
  std::vector<std::int64_t> positions;
  positions.reserve(Undo_.size());
  for (const TUndo& undo : Undo_) positions.push_back(undo.Position);
  return positions;
}

TPlannedBytes::TUndo TPlannedBytes::Before(std::int64_t position) const {
  const auto block = Blocks_.find(position / kBlockBytes);
  if (block == Blocks_.end()) return {position, false, 0};
  const std::size_t at = static_cast<std::size_t>(position % kBlockBytes);
  // Position 1100 lies in block 1 at 76, which is bit 12 of word 1.
  return {position, (block->second.Planned[at / 64] >> (at % 64) & 1) != 0, block->second.Values[at]};
}

void TPlannedBytes::Put(std::int64_t position, std::uint8_t value) {
  TBlock& block = Blocks_[position / kBlockBytes];
  const std::size_t at = static_cast<std::size_t>(position % kBlockBytes);
  block.Values[at] = value;
  block.Planned[at / 64] |= std::uint64_t{1} << (at % 64);
}

void TPlannedBytes::Remove(std::int64_t position) {
  const auto block = Blocks_.find(position / kBlockBytes);
  if (block == Blocks_.end()) return;
  const std::size_t at = static_cast<std::size_t>(position % kBlockBytes);
  std::array<std::uint64_t, kBlockBytes / 64>& planned = block->second.Planned;
  planned[at / 64] &= ~(std::uint64_t{1} << (at % 64));
  // A block goes with its last planned bit, because Empty looks only at whether blocks exist.
  if (std::all_of(planned.begin(), planned.end(), [](std::uint64_t word) { return word == 0; }))
    Blocks_.erase(block);
}

void TPlannedBytes::Overlay(std::int64_t first, std::size_t count, std::uint8_t* out) const {
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  for (auto block = Blocks_.lower_bound(first / kBlockBytes);
       block != Blocks_.end() && block->first * kBlockBytes < end; ++block) {
    const std::int64_t base = block->first * kBlockBytes;
    const std::int64_t from = std::max(first, base) - base;
    const std::int64_t to = std::min(end, base + kBlockBytes) - base;
    // Whole words are scanned, so the first and last can hold bits outside [from, to); the check
    // on at drops them.
    for (std::int64_t word = from / 64; word * 64 < to; ++word) {
      for (std::uint64_t bits = block->second.Planned[static_cast<std::size_t>(word)]; bits != 0;
           bits &= bits - 1) {
        const std::int64_t at = 64 * word + std::countr_zero(bits);
        if (at >= from && at < to)
          out[base + at - first] = block->second.Values[static_cast<std::size_t>(at)];
      }
    }
  }
}

std::vector<TPlannedSpan> TPlannedBytes::Spans(std::int64_t mostBytesBetween) const {
  std::vector<TPlannedSpan> spans;
  for (const auto& [index, block] : Blocks_) {
    for (std::size_t word = 0; word < block.Planned.size(); ++word) {
      for (std::uint64_t bits = block.Planned[word]; bits != 0; bits &= bits - 1) {
        const std::int64_t position =
            index * kBlockBytes + static_cast<std::int64_t>(64 * word) + std::countr_zero(bits);
        // With mostBytesBetween 4, position 15 joins a span that ends at 11, as 15 - 11 is 4, but
        // position 16 starts a new one.
        if (spans.empty() || position - spans.back().End > mostBytesBetween) {
          spans.push_back({position, position + 1});
        } else {
          spans.back().End = position + 1;
        }
      }
    }
  }
  return spans;
}

}  // namespace quillmar
