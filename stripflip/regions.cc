/*
 * Keeps byte ranges that never overlap, sorted in file order, in fixed-size blocks that a pointer
 * array lists in order. LastFrom finds a position with two binary searches, and After steps to the
 * next region; Overlaps, Hold and Join are built on those two. Only Insert and Erase move regions,
 * split full blocks or drop emptied ones. Every listed block holds at least one region, and Walk
 * and LastFrom rely on that. Emptied blocks go on the spare_ list, which NewBlock draws from
 * first, and only the destructor frees them.
 */
#include "stripflip/regions.h"

#include <cstdlib>
#include <cstring>

#include "stripflip/memory.h"

RegionMap::RegionMap(std::size_t capacity) : capacity_(capacity), blocks_(nullptr), blockRoom_(0) {}

// Clear first puts every listed block on the spare list, so freeing that list releases each block
// once; the pointer array is freed last.
RegionMap::~RegionMap() {
  Clear();
  while (spare_ != nullptr) {
    Block* next = spare_->nextSpare;
    std::free(spare_);
    spare_ = next;
  }
  std::free(blocks_);
}

// The blocks are kept for reuse rather than freed; only the counts drop to zero, and blocks_ keeps
// its room.
void RegionMap::Clear() {
  for (std::uint32_t i = 0; i < blockCount_; ++i) {
    blocks_[i]->nextSpare = spare_;
    spare_ = blocks_[i];
  }
  blockCount_ = 0;
  size_ = 0;
}

// When the index passes this block's count, the walk moves to index 0 of the next block, which
// always holds a region because no listed block is empty.
void RegionMap::Walk::Next() {
  if (++index_ < map_->BlockAt(block_)->count) return;
  ++block_;
  index_ = 0;
}

// Example: blocks start at 0 and 500, and block 0 holds begins 0, 100, 200 and 400. For at = 300
// the first search leaves low = 1, and the second stops at first = 3, so the place is block 0,
// index 2, the region at 200.
bool RegionMap::LastFrom(std::uint64_t at, Place* place) const {
  // Blocks whose first region begins at or before `at`: [0, low).
  std::uint32_t low = 0, high = blockCount_;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (blocks_[mid]->regions[0].begin <= at)
      low = mid + 1;
    else
      high = mid;
  }
  // No block starts at or before `at`, so every region lies after it.
  if (low == 0) return false;
  const Block* block = blocks_[low - 1];
  std::uint32_t first = 1, last = block->count;  // regions[0] begins at or before `at`
  while (first < last) {
    const std::uint32_t mid = first + (last - first) / 2;
    if (block->regions[mid].begin <= at)
      first = mid + 1;
    else
      last = mid;
  }
  *place = {low - 1, first - 1};
  return true;
}

// Crosses to index 0 of the next block after the last region of a block; returns false after the
// last region of the map.
bool RegionMap::After(Place place, Place* next) const {
  if (place.index + 1 < blocks_[place.block]->count) {
    *next = {place.block, place.index + 1};
    return true;
  }
  if (place.block + 1 >= blockCount_) return false;
  *next = {place.block + 1, 0};
  return true;
}

bool RegionMap::Overlaps(std::uint64_t begin, std::uint64_t end, RegionKind* kind) const {
  if (begin >= end) return false;
  // Held regions do not overlap one another: only the last one that
  // begins at or before `begin` and the first one after it can reach in,
  // and the first of those two in the file is the one named.
  Place before{}, next{0, 0};
  // With no region before `begin`, the map's first region, if there is one, is the only other
  // candidate.
  bool hasNext = blockCount_ > 0;
  if (LastFrom(begin, &before)) {
    if (At(before).end > begin) {
      *kind = At(before).kind;
      return true;
    }
    hasNext = After(before, &next);
  }
  if (hasNext && At(next).begin < end) {
    *kind = At(next).kind;
    return true;
  }
  return false;
}

// Example: with 500-600 and 700-800 held, both of the same kind, Hold(600, 700) stretches 500-600
// to 500-800 and erases 700-800, leaving one region fewer.
bool RegionMap::Hold(std::uint64_t begin, std::uint64_t end, RegionKind kind) {
  if (begin >= end) return true;
  Place before{}, next{0, 0};
  const bool hasBefore = LastFrom(begin, &before);
  const bool hasNext = hasBefore ? After(before, &next) : blockCount_ > 0;
  const bool joinsNext = hasNext && At(next).begin == end && At(next).kind == kind;
  // A merge needs no new slot, so capacity is checked only before the insert below, and a full map
  // still accepts a range that meets a held one.
  if (hasBefore && At(before).end == begin && At(before).kind == kind) {
    At(before).end = joinsNext ? At(next).end : end;
    if (joinsNext) Erase(next);
    return true;
  }
  if (joinsNext) {
    At(next).begin = begin;
    return true;
  }
  if (full()) return false;
  Insert(hasBefore ? Place{before.block, before.index + 1} : Place{0, 0}, Region{begin, end, kind});
  return true;
}

// Example: with 10-20 and 30-40 held, Join(15, 35) takes 10-20 as `at` and marks an overlap. It
// then absorbs 30-40, which begins at or before 35, and ends as 10-40.
bool RegionMap::Join(std::uint64_t begin, std::uint64_t end, RegionKind kind, bool* overlapped) {
  *overlapped = false;
  if (begin >= end) return true;
  Place at{}, next{0, 0};
  const bool hasBefore = LastFrom(begin, &at);
  const bool hasNext = hasBefore ? After(at, &next) : blockCount_ > 0;
  // A region ending exactly at `begin` is joined but not counted as an overlap, since the two
  // share no byte.
  if (hasBefore && At(at).end >= begin) {
    *overlapped = At(at).end > begin;
  } else if (hasNext && At(next).begin <= end) {
    at = next;
    *overlapped = At(at).begin < end;
    At(at).begin = begin;
  } else {
    if (full()) return false;
    Insert(hasBefore ? Place{at.block, at.index + 1} : Place{0, 0}, Region{begin, end, kind});
    return true;
  }
  // The region at `at` takes in the range and every region after it that
  // the range reaches; erasing those leaves `at` where it is.
  end = std::max(end, At(at).end);
  while (After(at, &next) && At(next).begin <= end) {
    *overlapped = *overlapped || At(next).begin < end;
    end = std::max(end, At(next).end);
    Erase(next);
  }
  At(at).end = end;
  return true;
}

// Room for all of other's regions is checked first, so Hold in the loop is never refused. Merges
// can leave fewer regions than the two sizes add up to.
bool RegionMap::Take(RegionMap* other) {
  if (!CanTake(*other)) return false;
  for (Walk walk(*other); !walk.done(); walk.Next()) Hold(walk->begin, walk->end, walk->kind);
  other->Clear();
  return true;
}

// A reused block keeps its old regions; only count is reset, so only the entries below count are
// meaningful.
RegionMap::Block* RegionMap::NewBlock() {
  Block* block = spare_;
  if (block != nullptr)
    spare_ = block->nextSpare;
  else
    block = static_cast<Block*>(TakeMemory(sizeof(Block)));
  block->count = 0;
  return block;
}

void RegionMap::InsertBlock(std::uint32_t at, Block* block) {
  if (blockCount_ == blockRoom_) {
    blockRoom_ = blockRoom_ == 0 ? 8 : 2 * blockRoom_;
    blocks_ = static_cast<Block**>(ResizeMemory(blocks_, sizeof(Block*) * blockRoom_));
  }
  std::memmove(blocks_ + at + 1, blocks_ + at, sizeof(Block*) * (blockCount_ - at));
  blocks_[at] = block;
  ++blockCount_;
}

// `place` is where the region goes: before the region there, or at the
// end of its block.
void RegionMap::Insert(Place place, const Region& region) {
  if (blockCount_ == 0) InsertBlock(0, NewBlock());
  Block* block = blocks_[place.block];
  // Example with kBlockSize 256: inserting at index 200 of a full block moves regions 128-255 to a
  // new block after it, and the region goes to index 72 there. An insert at index 128 stays at the
  // end of the lower block.
  if (block->count == kBlockSize) {
    // A full block gives its upper half to a new one after it.
    constexpr std::uint32_t kHalf = kBlockSize / 2;
    Block* upper = NewBlock();
    std::memcpy(upper->regions, block->regions + kHalf, sizeof(Region) * kHalf);
    upper->count = kHalf;
    block->count = kHalf;
    InsertBlock(place.block + 1, upper);
    if (place.index > kHalf) {
      block = upper;
      place.index -= kHalf;
    }
  }
  std::memmove(block->regions + place.index + 1, block->regions + place.index,
               sizeof(Region) * (block->count - place.index));
  block->regions[place.index] = region;
  ++block->count;
  ++size_;
}

void RegionMap::Erase(Place place) {
  Block* block = blocks_[place.block];
  std::memmove(block->regions + place.index, block->regions + place.index + 1,
               sizeof(Region) * (block->count - place.index - 1));
  --block->count;
  --size_;
  // A block left empty is removed from the list and put on the spare list, so every listed block
  // stays non-empty.
  if (block->count > 0) return;
  std::memmove(blocks_ + place.block, blocks_ + place.block + 1,
               sizeof(Block*) * (blockCount_ - place.block - 1));
  --blockCount_;
  block->nextSpare = spare_;
  spare_ = block;
}
