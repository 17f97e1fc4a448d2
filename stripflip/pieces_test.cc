#include "stripflip/pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

using K = RegionKind;

struct Found {
  std::uint32_t page;
  K kind;       // of the piece found
  K otherKind;  // of the other page's piece it overlaps
  bool operator<(const Found& o) const {
    return page != o.page   ? page < o.page
           : kind != o.kind ? kind < o.kind
                            : otherKind < o.otherKind;
  }
  bool operator==(const Found& o) const { return !(*this < o) && !(o < *this); }
};

std::vector<Found> FindAll(Pieces* pieces) {
  std::vector<Found> found;
  pieces->FindOverlaps([&](std::uint32_t i, std::uint32_t other) {
    EXPECT_NE((*pieces)[i].page, (*pieces)[other].page);
    EXPECT_LT((*pieces)[i].begin, (*pieces)[other].end);
    EXPECT_LT((*pieces)[other].begin, (*pieces)[i].end);
    found.push_back({(*pieces)[i].page, (*pieces)[i].kind, (*pieces)[other].kind});
  });
  return found;
}

// Pieces of different pages that share a byte are found, each piece that
// does with one it overlaps; pieces that meet, or overlap pieces of their
// own page, are not.
TEST(Pieces, FindsWhatOverlapsAnotherPage) {
  struct Piece {
    std::uint64_t begin, end;
    std::uint32_t page;
    K kind;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Found> found;
  };
  const Case cases[] = {
      {"apart and meeting",
       {{0, 10, 0, K::kStrip}, {10, 20, 1, K::kStrip}, {30, 40, 2, K::kStrip}},
       {}},
      {"one strip named by two pages",
       {{100, 200, 0, K::kStrip}, {100, 200, 1, K::kStrip}},
       {{0, K::kStrip, K::kStrip}, {1, K::kStrip, K::kStrip}}},
      {"a strip over another page's array",
       {{0, 40, 0, K::kStripArray}, {50, 90, 0, K::kStrip}, {36, 37, 1, K::kStrip}},
       {{0, K::kStripArray, K::kStrip}, {1, K::kStrip, K::kStripArray}}},
      {"one piece over three of another page",
       {{0, 10, 0, K::kStrip},
        {20, 30, 0, K::kStrip},
        {40, 50, 0, K::kStrip},
        {5, 45, 1, K::kStrip}},
       {{0, K::kStrip, K::kStrip},
        {0, K::kStrip, K::kStrip},
        {0, K::kStrip, K::kStrip},
        {1, K::kStrip, K::kStrip}}},
      {"a page over itself", {{0, 10, 0, K::kStrip}, {5, 15, 0, K::kStripArray}}, {}},
      {"a long piece reaching past a short one",
       {{0, 1000, 0, K::kStrip}, {10, 20, 1, K::kStrip}, {500, 510, 2, K::kStripArray}},
       {{0, K::kStrip, K::kStrip}, {1, K::kStrip, K::kStrip}, {2, K::kStripArray, K::kStrip}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces pieces;
    for (const Piece& p : c.pieces) ASSERT_TRUE(pieces.Add(p.begin, p.end, p.page, p.kind));
    std::vector<Found> found = FindAll(&pieces);
    std::sort(found.begin(), found.end());
    std::vector<Found> expected = c.found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
    // The order is the file's.
    for (std::size_t k = 1; k < pieces.order().size(); ++k)
      EXPECT_LE(pieces[pieces.order()[k - 1]].begin, pieces[pieces.order()[k]].begin);
  }
}

// Any number of pages whose own pieces lie apart, in any order: every
// page one of whose pieces overlaps another page's is found, and no other,
// as the pieces compared two by two tell.
TEST(Pieces, FindsEveryPageThatOverlapsAnother) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t pages = 1 + random() % 8;
    Pieces pieces;
    std::vector<Piece> all;
    for (std::uint32_t page = 0; page < pages; ++page) {
      std::uint64_t at = random() % 400;
      for (std::uint32_t n = random() % 5; n > 0; --n) {
        const std::uint64_t end = at + 1 + random() % 60;
        const K kind = random() % 3 == 0 ? K::kStripArray : K::kStrip;
        ASSERT_TRUE(pieces.Add(at, end, page, kind));
        all.push_back({at, end, page, kind});
        at = end + random() % 80;  // apart from the page's others, or meeting them
      }
    }
    std::set<std::uint32_t> expected;
    for (const Piece& a : all)
      for (const Piece& b : all)
        if (a.page != b.page && a.begin < b.end && b.begin < a.end) expected.insert(a.page);
    std::set<std::uint32_t> found;
    for (const Found& f : FindAll(&pieces)) found.insert(f.page);
    EXPECT_EQ(expected, found) << round;
  }
}

TEST(Pieces, RefusesWhatWouldTakeItPastItsCapacity) {
  Pieces pieces(2);
  EXPECT_TRUE(pieces.Add(0, 10, 0, K::kStrip));
  EXPECT_TRUE(pieces.Add(20, 30, 0, K::kStrip));
  EXPECT_FALSE(pieces.Add(40, 50, 1, K::kStrip));
  EXPECT_EQ(2u, pieces.size());
  pieces.Clear();
  EXPECT_TRUE(pieces.Add(40, 50, 1, K::kStrip));
}

}  // namespace
