// What the processor offers the tools' vector paths: one binary runs the
// widest a machine has, and tests make it run each narrower one.
#ifndef PLATFORM_CPU_H
#define PLATFORM_CPU_H

namespace cpu {

// The widest vectors a path may use, narrowest first: none (a plain byte
// loop), SSE2's 16 bytes, AVX2's 32.
enum class Vectors { kNone, kSse2, kAvx2 };

// The widest this processor runs (SSE2 on any x86-64, AVX2 where the
// processor and the system have it, none elsewhere), lowered by the
// environment variable FAXPRINT_SIMD: "none", "sse2" or "avx2", for tests
// that run the narrower paths on a machine that has the wider. Each call
// asks the processor and reads the environment anew: a tool calls it once.
Vectors Usable();

// What the value of FAXPRINT_SIMD (nullptr when it is not set) leaves of
// `found`: never more, and all of it for a value that names no vectors.
Vectors Lowered(Vectors found, const char* setting);

}  // namespace cpu

#endif
