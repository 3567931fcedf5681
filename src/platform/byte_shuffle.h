// Whether the processor has a byte shuffle of 16 lanes (x86's SSSE3), for the loops that look up or
// interleave pixels' bytes in vectors where it is there and a word at a time where it is not.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define QUILLMAR_X86_BYTE_SHUFFLE 1
#endif

namespace quillmar {

// True when the functions built for SSSE3 (QUILLMAR_X86_BYTE_SHUFFLE) run on this processor.
inline bool RunsByteShuffle() {
#ifdef QUILLMAR_X86_BYTE_SHUFFLE
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return runs;
#else
  return false;
#endif
}

}  // namespace quillmar
