// Heap accounting for a whole benchmark program: the replaced global operator new and delete count the
// bytes live now and the highest count since the last reset, from every thread.
//
// This header defines those operators, which a program may define only once: exactly one source of a
// benchmark program includes it.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quillmar::bench {

namespace heap_counter_detail {

inline std::atomic<std::size_t> liveBytes{0};
inline std::atomic<std::size_t> peakBytes{0};

// The allocator's own size of the block, so that its rounding counts too.
inline void* Counted(void* p) {
  if (!p) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

inline void Released(void* p) {
  if (!p) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace heap_counter_detail

// The heap bytes live now, as the allocator counts them.
inline std::size_t LiveHeapBytes() {
  return heap_counter_detail::liveBytes.load();
}

// The heap that body takes at its peak, above what was live before it.
template <typename F>
std::size_t PeakHeapDuring(F&& body) {
  const std::size_t before = heap_counter_detail::liveBytes.load();
  heap_counter_detail::peakBytes = before;
  body();
  return heap_counter_detail::peakBytes.load() - before;
}

}  // namespace quillmar::bench

void* operator new(std::size_t n) {
  return quillmar::bench::heap_counter_detail::Counted(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n) {
  return quillmar::bench::heap_counter_detail::Counted(std::malloc(n ? n : 1));
}
void operator delete(void* p) noexcept {
  quillmar::bench::heap_counter_detail::Released(p);
}
void operator delete[](void* p) noexcept {
  quillmar::bench::heap_counter_detail::Released(p);
}
void operator delete(void* p, std::size_t) noexcept {
  quillmar::bench::heap_counter_detail::Released(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  quillmar::bench::heap_counter_detail::Released(p);
}
