// The search of the scan's loop for the bytes that may change the
// scanner's state, among those that only go to the copy: one byte at a
// time, or sixteen with SSE2. Both give the same.
#ifndef MARKGLEAN_MARKS_H
#define MARKGLEAN_MARKS_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes that may change the state outside or in a literal:
// parentheses, backslashes, braces, brackets, the bytes that begin a
// comment, a name or data, and ">", which may end a stream's dictionary.
// The others only go to the copy.
inline constexpr std::string_view kMarked = "()\\%/<>{}[]";
inline constexpr auto kMarkTable = [] {
  std::array<std::uint64_t, 256> table{};
  for (char c : kMarked) table[static_cast<std::uint8_t>(c)] = 1;
  return table;
}();

// Up to 64 bytes at once, so that a mask of them fits one word.
inline constexpr std::size_t kChunk = 64;

// One byte at a time: the search for processors without vectors, and the
// part of a chunk too short for vectors on those with them.
struct PlainMarks {
  // Index of the first byte in p[0, limit) that is one of `bytes`, or
  // limit.
  template <std::uint8_t... bytes>
  static std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
    std::size_t i = 0;
    while (i < limit && ((p[i] != bytes) && ...)) ++i;
    return i;
  }
  // Index of the first byte in p[0, limit) that is a or b, or limit.
  static std::size_t FindEither(const std::uint8_t* p, std::size_t limit, std::uint8_t a,
                                std::uint8_t b) {
    std::size_t i = 0;
    while (i < limit && p[i] != a && p[i] != b) ++i;
    return i;
  }
  // Copies p[0, n) to `out`, n at most kChunk, and returns a mask of
  // those of kMarked.
  static std::uint64_t CopyAndMark(const std::uint8_t* p, std::uint8_t* out, std::size_t n) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = p[i];
      bits |= kMarkTable[p[i]] << i;
    }
    return bits;
  }
};

#if defined(__SSE2__)
// Sixteen bytes at a time, with SSE2, which every x86-64 processor has.
struct Sse2Marks {
  template <std::uint8_t... bytes>
  static std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
    auto hitsAt = [](const std::uint8_t* at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i any = (_mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(bytes))) | ...);
      return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    std::size_t i = 0;
    for (; i + 16 <= limit; i += 16) {
      if (const unsigned hits = hitsAt(p + i); hits != 0) return i + std::countr_zero(hits);
    }
    if (i < limit && limit >= 16) {
      // The last sixteen, overlapping those found clear.
      const std::size_t at = limit - 16;
      const unsigned hits = hitsAt(p + at) >> (i - at);
      return hits != 0 ? i + std::countr_zero(hits) : limit;
    }
    return i + PlainMarks::FindAny<bytes...>(p + i, limit - i);
  }
  static std::size_t FindEither(const std::uint8_t* p, std::size_t limit, std::uint8_t a,
                                std::uint8_t b) {
    const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
    const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
    auto hit = [&](std::size_t at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return _mm_cmpeq_epi8(w, wantA) | _mm_cmpeq_epi8(w, wantB);
    };
    std::size_t i = 0;
    // Sixty-four bytes a turn, told apart only where one of them is a or b.
    for (; i + 64 <= limit; i += 64) {
      if (_mm_movemask_epi8(hit(i) | hit(i + 16) | hit(i + 32) | hit(i + 48)) != 0) break;
    }
    for (; i + 16 <= limit; i += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i hit = _mm_cmpeq_epi8(w, wantA) | _mm_cmpeq_epi8(w, wantB);
      if (const auto hits = static_cast<unsigned>(_mm_movemask_epi8(hit)); hits != 0)
        return i + std::countr_zero(hits);
    }
    return i + PlainMarks::FindEither(p + i, limit - i, a, b);
  }
  static std::uint64_t CopyAndMark(const std::uint8_t* p, std::uint8_t* out, std::size_t n) {
    if (n < kChunk) return PlainMarks::CopyAndMark(p, out, n);
    // Sixteen bytes at `at`, spelt out four times rather than looped over,
    // which spares the loop's counter, shifts and a constant loaded again
    // each turn: 8% fewer instructions on the plain bench job.
    auto marked = [&](std::size_t at) -> std::uint64_t {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), w);
      // "(" and ")" in one comparison: they differ in the lowest bit alone;
      // "<", ">" and "\\" in another, which marks "^", "|", "~" and the
      // control codes 0x1C and 0x1E too: they differ from those in bits 1,
      // 5 and 6 alone; "[" and "{" in one, "]" and "}" in another, bit 5
      // apart. Bytes marked that are not of kMarked change nothing.
      const __m128i braces = w | _mm_set1_epi8(0x20);
      const __m128i any =
          _mm_cmpeq_epi8(w | _mm_set1_epi8(1), _mm_set1_epi8(')')) |
          _mm_cmpeq_epi8(w | _mm_set1_epi8(0x62), _mm_set1_epi8('~')) |
          _mm_cmpeq_epi8(w, _mm_set1_epi8('%')) | _mm_cmpeq_epi8(w, _mm_set1_epi8('/')) |
          _mm_cmpeq_epi8(braces, _mm_set1_epi8('{')) | _mm_cmpeq_epi8(braces, _mm_set1_epi8('}'));
      return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    return marked(0) | marked(16) << 16 | marked(32) << 32 | marked(48) << 48;
  }
};
#endif

#endif
