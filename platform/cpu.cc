#include "platform/cpu.h"

namespace cpu {

Vectors Found() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // AVX2 counts only where the system saves the wide registers too, which
  // the compiler's check includes.
  if (__builtin_cpu_supports("avx2")) return Vectors::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Vectors::kSsse3;
  if (__builtin_cpu_supports("sse2")) return Vectors::kSse2;
#endif
  return Vectors::kNone;
}

}  // namespace cpu
