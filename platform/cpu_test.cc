#include "platform/cpu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using cpu::Vectors;

TEST(Vectors, TheSettingOnlyLowersWhatWasFound) {
  const struct {
    Vectors found;
    const char* setting;
    Vectors usable;
  } cases[] = {
      {Vectors::kAvx2, nullptr, Vectors::kAvx2}, {Vectors::kAvx2, "avx2", Vectors::kAvx2},
      {Vectors::kAvx2, "sse2", Vectors::kSse2},  {Vectors::kAvx2, "none", Vectors::kNone},
      {Vectors::kSse2, "avx2", Vectors::kSse2},  {Vectors::kNone, "sse2", Vectors::kNone},
      {Vectors::kAvx2, "", Vectors::kAvx2},      {Vectors::kAvx2, "SSE2", Vectors::kAvx2},
      {Vectors::kSse2, "plain", Vectors::kSse2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.usable, cpu::Lowered(c.found, c.setting))
        << (c.setting == nullptr ? "(unset)" : c.setting);
  }
}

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

// A guard that puts FAXPRINT_SIMD back as the test found it.
class Setting {
 public:
  Setting() {
    if (const char* value = getenv(kName); value != nullptr) {
      saved_ = value;
      set_ = true;
    }
  }
  ~Setting() { set_ ? setenv(kName, saved_.c_str(), 1) : unsetenv(kName); }
  static constexpr const char* kName = "FAXPRINT_SIMD";

 private:
  std::string saved_;
  bool set_ = false;
};

TEST(Vectors, UsableIsWhatTheProcessorHasLessWhatTheEnvironmentAsks) {
  Setting guard;
  unsetenv(Setting::kName);
  const Vectors found = cpu::Usable();
#if defined(__x86_64__)
  EXPECT_EQ(CpuinfoHas("avx2") ? Vectors::kAvx2 : Vectors::kSse2, found);
#else
  EXPECT_EQ(Vectors::kNone, found);
#endif
  setenv(Setting::kName, "none", 1);
  EXPECT_EQ(Vectors::kNone, cpu::Usable());
  setenv(Setting::kName, "sse2", 1);
  EXPECT_EQ(std::min(found, Vectors::kSse2), cpu::Usable());
}

}  // namespace
