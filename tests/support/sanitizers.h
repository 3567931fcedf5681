// Whether the build runs under AddressSanitizer, whose allocator keeps freed memory and so leaves out the
// tests that measure the heap in use.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMAR_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMAR_UNDER_ASAN 1
#endif
