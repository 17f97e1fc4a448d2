#include "stripflip/mirror.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

using namespace testing_support;

namespace {

TEST(Mirror, EveryByteAndBack) {
  EXPECT_EQ(0x80, kMirrored[0x01]);
  EXPECT_EQ(0xD0, kMirrored[0x0B]);
  EXPECT_EQ(0xAA, kMirrored[0x55]);
  EXPECT_EQ(0x00, kMirrored[0x00]);
  EXPECT_EQ(0xFF, kMirrored[0xFF]);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(b, kMirrored[kMirrored[b]]);
}

// Every way of mirroring this processor has gives what the table gives,
// for every length that the wide steps and the bytes left over can make,
// wherever the bytes begin, and touches nothing around them.
TEST(MirrorBytes, EveryPathSameAsTheTable) {
  const std::string bytes = Pattern(300, 7);
  for (cpu::Vectors path : MirrorPaths()) {
    SCOPED_TRACE(static_cast<int>(path));  // 0 plain, 2 SSSE3, 3 AVX2
    const MirrorFunction mirror = MirrorFor(path);
    for (std::size_t start = 0; start < 32; ++start) {
      for (std::size_t n = 0; n <= 200; ++n) {
        std::string work = bytes;
        mirror(reinterpret_cast<std::uint8_t*>(work.data()) + start, n);
        ASSERT_EQ(
            bytes.substr(0, start) + Mirrored(bytes.substr(start, n)) + bytes.substr(start + n),
            work)
            << "from " << start << ", " << n << " bytes";
      }
    }
  }
}

// The path taken is the widest the processor has within what the build
// allows (FAXPRINT_VECTORS): AVX2's, SSSE3's, or the plain one where
// neither may be used. An x86-64 processor has more than the plain one.
TEST(MirrorBytes, WidestPathAllowedIsTaken) {
  cpu::Vectors expected = cpu::Vectors::kNone;
#if defined(__x86_64__)
  const cpu::Vectors usable = cpu::Usable();
  if (usable >= cpu::Vectors::kAvx2)
    expected = cpu::Vectors::kAvx2;
  else if (usable >= cpu::Vectors::kSsse3)
    expected = cpu::Vectors::kSsse3;
  EXPECT_GE(MirrorPaths().size(), 2u);
#endif
  EXPECT_EQ(expected, MirrorPath());
  static const char* const kNames[] = {"plain", "sse2", "ssse3", "avx2"};
  std::string shown;
  for (cpu::Vectors path : MirrorPaths())
    shown += std::string(" ") + kNames[static_cast<int>(path)];
  RecordProperty("paths", shown);
  RecordProperty("taken", kNames[static_cast<int>(MirrorPath())]);
  std::string work = Pattern(1000, 3);
  MirrorBytes(reinterpret_cast<std::uint8_t*>(work.data()), work.size());
  EXPECT_EQ(Mirrored(Pattern(1000, 3)), work);
}

}  // namespace
