// The scan's hot loop for processors with AVX2, which cpu::Usable() finds:
// thirty-two bytes at a time, and the bytes that may change the state told
// apart by two table look-ups instead of a comparison for each.
#include "markglean/scanner.h"

#if MARKGLEAN_AVX2_SCAN
// All that scanner_run.h uses, included before the region built for AVX2:
// the inline functions that other files share stay built for any
// processor, and only this file's loop needs AVX2.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "markglean/scanner_run.h"

struct Scanner::Avx2Chunks {
  static constexpr bool kChunks = true;

  // Index of the first byte in p[0, limit) that is one of `bytes`, or
  // limit.
  template <std::uint8_t... bytes>
  static std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
    auto hitsAt = [](const std::uint8_t* at) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i any = (_mm256_cmpeq_epi8(w, _mm256_set1_epi8(static_cast<char>(bytes))) | ...);
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
    };
    return FindVectors<32>(p, limit, hitsAt, [](std::uint8_t c) { return ((c == bytes) || ...); });
  }

  // Copies 64 bytes from p to `out` and returns a mask of those that may
  // change the state: ( ) \ % / < { }. A byte's low half picks an entry of
  // one table, its high half an entry of the other, and the two share a
  // bit for those bytes alone: bit 0 for high half 2 and low half 5, 8, 9
  // or F (% ( ) /), bit 1 for high half 3 or 5 and low half C (< \), bit 2
  // for high half 7 and low half B or D ({ }).
  static std::uint64_t CopyChunk(const std::uint8_t* p, std::uint8_t* out) {
    // The same sixteen entries in each half, as each half looks up its own.
    const __m256i lowTable = _mm256_setr_epi8(0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 4, 2, 4, 0, 1,  //
                                              0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 4, 2, 4, 0, 1);
    const __m256i highTable = _mm256_setr_epi8(0, 0, 1, 2, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                               0, 0, 1, 2, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    auto copyAndMark = [&](int at) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), w);
      const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(w, nibble));
      const __m256i high =
          _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(w, 4), nibble));
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
      return static_cast<std::uint32_t>(~_mm256_movemask_epi8(none));
    };
    return copyAndMark(0) | static_cast<std::uint64_t>(copyAndMark(32)) << 32;
  }
};

template bool Scanner::ScanBlockWith<Scanner::Avx2Chunks>(const std::uint8_t* block, std::size_t n);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
