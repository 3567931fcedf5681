// Whether the processor has a byte shuffle of 16 lanes (x86's SSSE3), or two of them side by side in one
// vector (AVX2), for the loops that look up or interleave pixels' bytes in vectors where it is there and a
// word at a time where it is not.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define QUILLMAR_X86_BYTE_SHUFFLE 1
#endif

namespace quillmar {

#ifdef QUILLMAR_X86_BYTE_SHUFFLE
// The processor's byte shuffles, asked once.
struct TByteShuffles {
  bool Ssse3 = false;
  bool Avx2 = false;
};

inline const TByteShuffles& ProcessorByteShuffles() {
  static const TByteShuffles shuffles = [] {
    __builtin_cpu_init();
    return TByteShuffles{__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0};
  }();
  return shuffles;
}
#endif

// True when the functions built for SSSE3 (QUILLMAR_X86_BYTE_SHUFFLE) run on this processor.
inline bool RunsByteShuffle() {
#ifdef QUILLMAR_X86_BYTE_SHUFFLE
  return ProcessorByteShuffles().Ssse3;
#else
  return false;
#endif
}

// True when the functions built for AVX2 run on this processor (which then runs those for SSSE3 too).
inline bool RunsWideByteShuffle() {
#ifdef QUILLMAR_X86_BYTE_SHUFFLE
  return ProcessorByteShuffles().Avx2;
#else
  return false;
#endif
}

}  // namespace quillmar
