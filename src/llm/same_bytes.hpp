#pragma once
// Whether two short runs of bytes are equal, without a library call: the framing of a stream's
// events is compared on every event, a few bytes to a few hundred, the same length each time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::llm {

// memcmp(a, b, n) == 0: sixteen-byte blocks, the last one overlapping the one before.
// Inline always: the compare is a few instructions a block, the call would cost as many.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    // The framing nearly always matches: the blocks' differences are gathered and looked at once.
    const auto equal_at = [&](size_t at) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    // Two blocks a step: the loop's own count and branch are paid once per 32 bytes.
    __m128i equal = equal_at(n - 16);
    size_t at = 0;
    for (; at + 32 < n; at += 32) equal = _mm_and_si128(equal, _mm_and_si128(equal_at(at), equal_at(at + 16)));
    if (at + 16 < n) equal = _mm_and_si128(equal, equal_at(at));
    return _mm_movemask_epi8(equal) == 0xFFFF;
  }
#endif
  if (n >= 8) {
    std::uint64_t x, y, x2, y2;
    std::memcpy(&x, a, 8), std::memcpy(&y, b, 8), std::memcpy(&x2, a + n - 8, 8), std::memcpy(&y2, b + n - 8, 8);
    return ((x ^ y) | (x2 ^ y2)) == 0;
  }
  if (n >= 4) {
    std::uint32_t x, y, x2, y2;
    std::memcpy(&x, a, 4), std::memcpy(&y, b, 4), std::memcpy(&x2, a + n - 4, 4), std::memcpy(&y2, b + n - 4, 4);
    return ((x ^ y) | (x2 ^ y2)) == 0;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace qv::llm
