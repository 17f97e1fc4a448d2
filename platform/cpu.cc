#include "platform/cpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cpu {

namespace {

Vectors Found() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // AVX2 counts only where the system saves the wide registers too, which
  // the compiler's check includes.
  if (__builtin_cpu_supports("avx2")) return Vectors::kAvx2;
  if (__builtin_cpu_supports("sse2")) return Vectors::kSse2;
#endif
  return Vectors::kNone;
}

}  // namespace

Vectors Lowered(Vectors found, const char* setting) {
  if (setting == nullptr) return found;
  static constexpr struct {
    const char* name;
    Vectors vectors;
  } kSettings[] = {{"none", Vectors::kNone}, {"sse2", Vectors::kSse2}, {"avx2", Vectors::kAvx2}};
  for (const auto& [name, vectors] : kSettings) {
    if (std::strcmp(setting, name) == 0) return std::min(found, vectors);
  }
  return found;
}

Vectors Usable() { return Lowered(Found(), std::getenv("FAXPRINT_SIMD")); }

}  // namespace cpu
