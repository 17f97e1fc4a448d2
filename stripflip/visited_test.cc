#include "stripflip/visited.h"

#include <gtest/gtest.h>

namespace {

TEST(Visited, RemembersEveryOffsetOnce) {
  ClearVisited();
  EXPECT_TRUE(MarkVisited(8));
  EXPECT_TRUE(MarkVisited(4));
  EXPECT_FALSE(MarkVisited(8));
  EXPECT_TRUE(MarkVisited(0xFFFFFFF0u));
  EXPECT_FALSE(MarkVisited(0xFFFFFFF0u));
  ClearVisited();
  EXPECT_TRUE(MarkVisited(8));
}

TEST(Visited, HoldsAsManyDirectoriesAsPageNumberCarries) {
  ClearVisited();
  // Offsets that collide in the low bits, as directories of equal size do.
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kMaxDirectories); ++i)
    ASSERT_TRUE(MarkVisited(4 + i * 65536u));
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kMaxDirectories); ++i)
    ASSERT_FALSE(MarkVisited(4 + i * 65536u));
}

}  // namespace
