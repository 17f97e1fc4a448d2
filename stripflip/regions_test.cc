#include "stripflip/regions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using K = RegionKind;

// Header 0-8, a directory 100-142, strips 200-300 and 300-400 (one
// region), a strip array 400-408 beside them.
void Fill(RegionMap* map) {
  ASSERT_TRUE(map->Hold(0, 8, K::kHeader));
  ASSERT_TRUE(map->Hold(100, 142, K::kDirectory));
  ASSERT_TRUE(map->Hold(300, 400, K::kStrip));
  ASSERT_TRUE(map->Hold(200, 300, K::kStrip));
  ASSERT_TRUE(map->Hold(400, 408, K::kStripArray));
}

TEST(RegionMap, TellsWhatARangeOverlaps) {
  RegionMap map;
  Fill(&map);
  struct Case {
    std::uint64_t begin, end;
    bool overlaps;
    K kind;
  };
  for (const Case& c :
       {Case{8, 100, false, K::kHeader}, Case{7, 9, true, K::kHeader}, Case{1, 2, true, K::kHeader},
        Case{99, 100, false, K::kHeader}, Case{141, 150, true, K::kDirectory},
        Case{141, 250, true, K::kDirectory}, Case{50, 1000, true, K::kDirectory},
        Case{142, 200, false, K::kHeader}, Case{299, 301, true, K::kStrip},
        Case{407, 408, true, K::kStripArray}, Case{408, 1u << 31, false, K::kHeader},
        Case{120, 120, false, K::kHeader}, Case{0xFFFFFFFFu, 0x1FFFFFFFEu, false, K::kHeader}}) {
    SCOPED_TRACE(std::to_string(c.begin) + "-" + std::to_string(c.end));
    K kind = K::kHeader;
    EXPECT_EQ(c.overlaps, map.Overlaps(c.begin, c.end, &kind));
    if (c.overlaps) {
      EXPECT_EQ(c.kind, kind);
    }
  }
}

// Regions of one kind that meet are held as one; of different kinds, or
// with a gap between them, apart.
TEST(RegionMap, JoinsRegionsOfOneKindThatMeet) {
  RegionMap map;
  Fill(&map);
  EXPECT_EQ(4u, map.size());
  ASSERT_TRUE(map.Hold(150, 200, K::kStrip));  // joins 200-400 from before
  ASSERT_TRUE(map.Hold(142, 150, K::kStrip));  // meets the directory: apart from it
  EXPECT_EQ(4u, map.size());
  ASSERT_TRUE(map.Hold(500, 600, K::kStrip));
  ASSERT_TRUE(map.Hold(700, 800, K::kStrip));
  ASSERT_TRUE(map.Hold(600, 700, K::kStrip));  // fills the gap: three become one
  EXPECT_EQ(5u, map.size());
  K kind = K::kHeader;
  EXPECT_TRUE(map.Overlaps(799, 800, &kind));
  EXPECT_FALSE(map.Overlaps(408, 500, &kind));
}

TEST(RegionMap, RefusesWhatWouldTakeItPastItsCapacity) {
  RegionMap map(3);
  ASSERT_TRUE(map.Hold(0, 10, K::kStrip));
  ASSERT_TRUE(map.Hold(20, 30, K::kStrip));
  ASSERT_TRUE(map.Hold(40, 50, K::kStrip));
  EXPECT_FALSE(map.Hold(60, 70, K::kStrip));
  EXPECT_TRUE(map.Hold(50, 60, K::kStrip));  // joins one held: no more room needed
  K kind;
  EXPECT_FALSE(map.Overlaps(60, 70, &kind));

  // Taking another map's regions: all of them or none.
  RegionMap page(10);
  ASSERT_TRUE(page.Hold(100, 110, K::kStrip));
  EXPECT_FALSE(map.Take(&page));
  EXPECT_FALSE(map.Overlaps(100, 110, &kind));
  RegionMap roomy(10);
  ASSERT_TRUE(roomy.Hold(0, 10, K::kHeader));
  EXPECT_TRUE(roomy.Take(&page));
  EXPECT_EQ(0u, page.size());
  EXPECT_TRUE(roomy.Overlaps(105, 106, &kind));
  EXPECT_EQ(K::kStrip, kind);
}

// Thousands of regions held in any order, next to each other or apart, of
// four kinds: the map tells what each range overlaps as a map of every
// byte does, and walks its regions in file order, each run of one kind
// that meets end to end held as one, through blocks that fill, split and
// empty.
TEST(RegionMap, AgreesWithAMapOfEveryByte) {
  constexpr int kBytes = 30000;
  std::vector<int> kindAt(kBytes, -1);
  RegionMap map;
  std::mt19937 random(7);
  for (int op = 0; op < 20000; ++op) {
    const std::uint64_t begin = random() % kBytes;
    const std::uint64_t end =
        std::min<std::uint64_t>(kBytes, begin + 1 + random() % (op % 5 == 0 ? 200 : 4));
    int first = -1;
    for (std::uint64_t i = begin; i < end && first < 0; ++i) first = kindAt[i];
    K kind = K::kHeader;
    ASSERT_EQ(first >= 0, map.Overlaps(begin, end, &kind)) << begin << "-" << end;
    if (first >= 0) {
      ASSERT_EQ(first, static_cast<int>(kind)) << begin << "-" << end;
      continue;
    }
    const int held = static_cast<int>(random() % 4);
    ASSERT_TRUE(map.Hold(begin, end, static_cast<K>(held)));
    for (std::uint64_t i = begin; i < end; ++i) kindAt[i] = held;
    if (op % 1000 != 999) continue;
    std::vector<RegionMap::Region> runs;
    for (int i = 0; i < kBytes; ++i) {
      if (kindAt[i] < 0) continue;
      if (!runs.empty() && runs.back().end == static_cast<std::uint64_t>(i) &&
          static_cast<int>(runs.back().kind) == kindAt[i])
        ++runs.back().end;
      else
        runs.push_back({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i) + 1,
                        static_cast<K>(kindAt[i])});
    }
    ASSERT_EQ(runs.size(), map.size());
    std::size_t n = 0;
    for (RegionMap::Walk walk(map); !walk.done(); walk.Next(), ++n) {
      ASSERT_LT(n, runs.size());
      EXPECT_EQ(runs[n].begin, walk->begin);
      EXPECT_EQ(runs[n].end, walk->end);
      EXPECT_EQ(runs[n].kind, walk->kind);
    }
    EXPECT_EQ(runs.size(), n);
  }
  EXPECT_GT(map.size(), 1000u);  // enough to have filled and split blocks
  map.Clear();
  EXPECT_TRUE(RegionMap::Walk(map).done());

  // A thousand regions a byte apart, then the gaps filled from the end:
  // they become one, and the blocks they took empty one by one.
  for (std::uint64_t i = 0; i < 1000; ++i) ASSERT_TRUE(map.Hold(2 * i, 2 * i + 1, K::kStrip));
  EXPECT_EQ(1000u, map.size());
  for (std::uint64_t i = 999; i > 0; --i) ASSERT_TRUE(map.Hold(2 * i - 1, 2 * i, K::kStrip));
  EXPECT_EQ(1u, map.size());
  RegionMap::Walk walk(map);
  ASSERT_FALSE(walk.done());
  EXPECT_EQ(0u, walk->begin);
  EXPECT_EQ(1999u, walk->end);
  walk.Next();
  EXPECT_TRUE(walk.done());
}

// Ranges joined in any order, overlapping or meeting or apart: the map
// holds the bytes they cover as a map of every byte does, each run of
// covered bytes one region, and says of each range whether it covered a
// byte covered before. A range that would need a region more than the
// capacity allows is refused whole.
TEST(RegionMap, JoinsRangesThatOverlapOrMeet) {
  constexpr int kBytes = 20000;
  std::vector<bool> covered(kBytes);
  RegionMap map;
  std::mt19937 random(11);
  for (int op = 0; op < 6000; ++op) {
    const std::uint64_t begin = random() % kBytes;
    const std::uint64_t end =
        std::min<std::uint64_t>(kBytes, begin + 1 + random() % (op % 7 == 0 ? 300 : 5));
    bool before = false;
    for (std::uint64_t i = begin; i < end; ++i) before = before || covered[i];
    bool overlapped = !before;
    ASSERT_TRUE(map.Join(begin, end, K::kStrip, &overlapped));
    ASSERT_EQ(before, overlapped) << begin << "-" << end;
    for (std::uint64_t i = begin; i < end; ++i) covered[i] = true;
    if (op % 500 != 499) continue;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (int i = 0; i < kBytes; ++i) {
      if (!covered[i]) continue;
      if (!runs.empty() && runs.back().second == static_cast<std::uint64_t>(i))
        ++runs.back().second;
      else
        runs.push_back({i, i + 1});
    }
    ASSERT_EQ(runs.size(), map.size());
    std::size_t n = 0;
    for (RegionMap::Walk walk(map); !walk.done(); walk.Next(), ++n) {
      EXPECT_EQ(runs[n].first, walk->begin);
      EXPECT_EQ(runs[n].second, walk->end);
    }
  }

  RegionMap small(2);
  bool overlapped = false;
  ASSERT_TRUE(small.Join(10, 20, K::kStrip, &overlapped));
  ASSERT_TRUE(small.Join(30, 40, K::kStrip, &overlapped));
  EXPECT_FALSE(small.Join(50, 60, K::kStrip, &overlapped));
  EXPECT_TRUE(small.Join(15, 35, K::kStrip, &overlapped));  // two become one
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(1u, small.size());
  EXPECT_TRUE(small.Join(50, 60, K::kStrip, &overlapped));
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(small.Join(40, 50, K::kStrip, &overlapped));  // meets both: no byte shared
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(1u, small.size());
}

}  // namespace
