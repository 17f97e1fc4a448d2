#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using cpu::Vectors;

#if defined(__x86_64__)
// The processor's own word, as the kernel reports its flags.
bool CpuinfoHas(const std::string& flag) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      if (word == flag) return true;
    }
    return false;
  }
  return false;
}
#endif

TEST(Vectors, FoundIsWhatTheProcessorSays) {
#if defined(__x86_64__)
  const Vectors expected = CpuinfoHas("avx2")    ? Vectors::kAvx2
                           : CpuinfoHas("ssse3") ? Vectors::kSsse3
                                                 : Vectors::kSse2;
#else
  const Vectors expected = Vectors::kNone;
#endif
  EXPECT_EQ(expected, cpu::Found());
}

// A tool never uses wider vectors than the processor has or the build
// allows, and uses all the processor has up to that.
TEST(Vectors, UsableIsFoundCappedByTheBuild) {
  EXPECT_EQ(std::min(cpu::Found(), cpu::kWidestBuilt), cpu::Usable());
  for (Vectors found : {Vectors::kNone, Vectors::kSse2, Vectors::kSsse3, Vectors::kAvx2}) {
    EXPECT_LE(cpu::Capped(found), found);
    EXPECT_LE(cpu::Capped(found), cpu::kWidestBuilt);
  }
}

}  // namespace
