// What the processor offers the tools' vector paths: one binary runs the
// widest a machine has, and a build can be capped below that so that its
// tests run the narrower paths at the level of the tools.
#ifndef PLATFORM_CPU_H
#define PLATFORM_CPU_H

#include <algorithm>

namespace cpu {

// The widest vectors a path may use, narrowest first: none (a plain byte
// loop), SSE2's 16 bytes, SSSE3's byte shuffles on them, AVX2's 32.
enum class Vectors { kNone, kSse2, kSsse3, kAvx2 };

// The widest this build lets a tool use: the CMake setting
// FAXPRINT_VECTORS (none, sse2, ssse3 or avx2, the last by default).
inline constexpr Vectors kWidestBuilt = static_cast<Vectors>(FAXPRINT_VECTORS_LEVEL);

// What a processor that runs `found` may use in this build.
constexpr Vectors Capped(Vectors found) { return std::min(found, kWidestBuilt); }

// The widest this processor runs: SSE2 on any x86-64, SSSE3 and AVX2 where
// the processor and the system have them, none elsewhere. Each call asks
// the processor anew.
Vectors Found();

// What a tool uses: what the processor runs, capped as the build says.
inline Vectors Usable() { return Capped(Found()); }

}  // namespace cpu

#endif
