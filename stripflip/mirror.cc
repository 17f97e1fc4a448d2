#include "stripflip/mirror.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STRIPFLIP_X86 1
#endif

namespace {

// Sixteen bytes as one value, for the compiler's vector instructions
// where the processor has them and plain ones where it has not.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

void MirrorTail(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = kMirrored[p[i]];
}

void MirrorPlain(std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 x;
    std::memcpy(&x, p + i, 16);
    // Neighbouring bits, then pairs, then nibbles change places.
    x = (x >> 1 & 0x55) | (x & 0x55) << 1;
    x = (x >> 2 & 0x33) | (x & 0x33) << 2;
    x = x >> 4 | x << 4;
    std::memcpy(p + i, &x, 16);
  }
  MirrorTail(p + i, n - i);
}

#ifdef STRIPFLIP_X86

// A nibble's mirror, in the high nibble of the byte and in the low one:
// the mirror of a byte is the first looked up by its low nibble, or-ed
// with the second looked up by its high nibble.
#define STRIPFLIP_NIBBLES_HIGH                                                                     \
  0x00, 0x80, 0x40, static_cast<char>(0xC0), 0x20, static_cast<char>(0xA0), 0x60,                  \
      static_cast<char>(0xE0), 0x10, static_cast<char>(0x90), 0x50, static_cast<char>(0xD0), 0x30, \
      static_cast<char>(0xB0), 0x70, static_cast<char>(0xF0)
#define STRIPFLIP_NIBBLES_LOW \
  0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF

__attribute__((target("ssse3"))) void MirrorSsse3(std::uint8_t* p, std::size_t n) {
  const __m128i high = _mm_setr_epi8(STRIPFLIP_NIBBLES_HIGH);
  const __m128i low = _mm_setr_epi8(STRIPFLIP_NIBBLES_LOW);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = _mm_and_si128(x, nibble);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                     _mm_or_si128(_mm_shuffle_epi8(high, lo), _mm_shuffle_epi8(low, hi)));
  }
  MirrorTail(p + i, n - i);
}

struct Nibbles32 {
  __m256i high, low, mask;
};

__attribute__((target("avx2"))) inline __m256i Mirror32(const Nibbles32& t, __m256i x) {
  const __m256i lo = _mm256_and_si256(x, t.mask);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), t.mask);
  return _mm256_or_si256(_mm256_shuffle_epi8(t.high, lo), _mm256_shuffle_epi8(t.low, hi));
}

__attribute__((target("avx2"))) void MirrorAvx2(std::uint8_t* p, std::size_t n) {
  // The shuffle looks up within each 16-byte half: both hold the table.
  const Nibbles32 t{_mm256_setr_epi8(STRIPFLIP_NIBBLES_HIGH, STRIPFLIP_NIBBLES_HIGH),
                    _mm256_setr_epi8(STRIPFLIP_NIBBLES_LOW, STRIPFLIP_NIBBLES_LOW),
                    _mm256_set1_epi8(0x0F)};
  auto* v = reinterpret_cast<__m256i*>(p);
  std::size_t i = 0;
  // Two at a time: the loop's own instructions weigh less, and the two
  // chains of shuffles overlap.
  for (; i + 64 <= n; i += 64, v += 2) {
    const __m256i a = _mm256_loadu_si256(v);
    const __m256i b = _mm256_loadu_si256(v + 1);
    _mm256_storeu_si256(v, Mirror32(t, a));
    _mm256_storeu_si256(v + 1, Mirror32(t, b));
  }
  if (i + 32 <= n) {
    _mm256_storeu_si256(v, Mirror32(t, _mm256_loadu_si256(v)));
    i += 32;
  }
  MirrorTail(p + i, n - i);
}

#endif

// The ways this processor runs, plain first; asked once, before main: the
// processor does not change under a run.
struct Paths {
  cpu::Vectors ways[3];
  std::size_t count;
};
Paths PathsHere() {
  Paths paths{{cpu::Vectors::kNone}, 1};
#ifdef STRIPFLIP_X86
  const cpu::Vectors found = cpu::Found();
  for (cpu::Vectors v : {cpu::Vectors::kSsse3, cpu::Vectors::kAvx2})
    if (found >= v) paths.ways[paths.count++] = v;
#endif
  return paths;
}
const Paths kPathsHere = PathsHere();

// The widest way within what the build and the processor allow.
cpu::Vectors Within(cpu::Vectors vectors) {
#ifdef STRIPFLIP_X86
  if (vectors >= cpu::Vectors::kAvx2) return cpu::Vectors::kAvx2;
  if (vectors >= cpu::Vectors::kSsse3) return cpu::Vectors::kSsse3;
#else
  (void)vectors;
#endif
  return cpu::Vectors::kNone;
}
const cpu::Vectors kTaken = Within(cpu::Usable());
const MirrorFunction kBest = MirrorFor(kTaken);

}  // namespace

std::span<const cpu::Vectors> MirrorPaths() { return {kPathsHere.ways, kPathsHere.count}; }

MirrorFunction MirrorFor(cpu::Vectors vectors) {
#ifdef STRIPFLIP_X86
  switch (Within(vectors)) {
    case cpu::Vectors::kAvx2:
      return MirrorAvx2;
    case cpu::Vectors::kSsse3:
      return MirrorSsse3;
    default:
      break;
  }
#else
  (void)vectors;
#endif
  return MirrorPlain;
}

cpu::Vectors MirrorPath() { return kTaken; }

void MirrorBytes(std::uint8_t* p, std::size_t n) { kBest(p, n); }
