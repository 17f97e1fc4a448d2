// The search of marks.h with AVX2, built for processors that have it and
// run only on those (cpu::Found()).
#include "markglean/marks.h"

#if MARKGLEAN_AVX2_SCAN
#include <immintrin.h>

#include <bit>

namespace {

// The bytes of kMarked, told apart by a byte's two halves: its low half
// picks an entry of one table, its high half an entry of the other, and
// the two share a bit for those bytes alone: bit 0 for high half 2 and low
// half 5, 8, 9 or F (% ( ) /), bit 1 for high half 3 and low half C (<),
// bit 2 for high half 5 and low half B, C or D ([ \ ]), bit 3 for high
// half 7 and low half B or D ({ }). Each half of a register looks up its
// own sixteen entries, the same in both.
__attribute__((target("avx2"))) inline std::uint32_t Marked32(__m256i w) {
  const __m256i lowTable = _mm256_setr_epi8(0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 12, 6, 12, 0, 1,  //
                                            0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 12, 6, 12, 0, 1);
  const __m256i highTable = _mm256_setr_epi8(0, 0, 1, 2, 0, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 0, 1, 2, 0, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(w, nibble));
  const __m256i high =
      _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(w, 4), nibble));
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

// The bytes of the thirty-two at `at` that are a or b.
__attribute__((target("avx2"))) inline __m256i Either32(const std::uint8_t* at, __m256i a,
                                                        __m256i b) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return _mm256_or_si256(_mm256_cmpeq_epi8(w, a), _mm256_cmpeq_epi8(w, b));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t Avx2Marks::FindEither(const std::uint8_t* p,
                                                                  std::size_t limit,
                                                                  std::uint8_t a, std::uint8_t b) {
  const __m256i wantA = _mm256_set1_epi8(static_cast<char>(a));
  const __m256i wantB = _mm256_set1_epi8(static_cast<char>(b));
  std::size_t i = 0;
  // Sixty-four bytes a turn, told apart only where one of them is a or b.
  for (; i + 64 <= limit; i += 64) {
    const __m256i first = Either32(p + i, wantA, wantB), second = Either32(p + i + 32, wantA, wantB);
    if (_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second)))
      continue;
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
    if (low != 0) return i + static_cast<std::size_t>(std::countr_zero(low));
    return i + 32 + static_cast<std::size_t>(std::countr_zero(
                        static_cast<std::uint32_t>(_mm256_movemask_epi8(second))));
  }
  for (; i + 32 <= limit; i += 32) {
    if (const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(Either32(p + i, wantA, wantB))); found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(found));
  }
  return i + PlainMarks::FindEither(p + i, limit - i, a, b);
}

__attribute__((target("avx2"))) std::uint64_t Avx2Marks::CopyAndMark(const std::uint8_t* p,
                                                                     std::uint8_t* out,
                                                                     std::size_t n) {
  if (n < kChunk) return PlainMarks::CopyAndMark(p, out, n);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
  return Marked32(first) | static_cast<std::uint64_t>(Marked32(second)) << 32;
}
#endif
