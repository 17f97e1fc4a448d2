#include "stripflip/visited.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(VisitedOffsets, RemembersEveryOffsetOnce) {
  auto visited = std::make_unique<VisitedOffsets>();
  EXPECT_TRUE(visited->Mark(8));
  EXPECT_TRUE(visited->Mark(4));
  EXPECT_FALSE(visited->Mark(8));
  EXPECT_TRUE(visited->Mark(0xFFFFFFF0u));
  EXPECT_FALSE(visited->Mark(0xFFFFFFF0u));
  visited->Clear();
  EXPECT_TRUE(visited->Mark(8));
}

TEST(VisitedOffsets, HoldsAsManyDirectoriesAsPageNumberCarries) {
  auto visited = std::make_unique<VisitedOffsets>();
  for (int round = 0; round < 2; ++round) {  // and again after a clear
    // Offsets that collide in the low bits, as directories of equal size do.
    for (std::uint32_t i = 0; i < kMaxDirectories; ++i) ASSERT_TRUE(visited->Mark(4 + i * 65536u));
    for (std::uint32_t i = 0; i < kMaxDirectories; ++i) ASSERT_FALSE(visited->Mark(4 + i * 65536u));
    visited->Clear();
  }
}

}  // namespace
