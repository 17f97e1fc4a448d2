// The parts of the file a run reads or changes, each held once: the
// header, the directories with their links, the strip arrays and the
// strips. A region that would overlap one already held is refused, so
// that nothing the run changes is read again as something else.
#ifndef STRIPFLIP_REGIONS_H
#define STRIPFLIP_REGIONS_H

#include <cstddef>
#include <cstdint>

enum class RegionKind : std::uint8_t { kHeader, kDirectory, kStripArray, kStrip };

class RegionMap {
 public:
  // Regions of the same kind that meet end to end are held as one, so a
  // sound file takes a few regions a page; past `capacity` a crafted file
  // is refused rather than held in memory.
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  struct Region {
    std::uint64_t begin;
    std::uint64_t end;  // one past the last byte
    RegionKind kind;
  };

  explicit RegionMap(std::size_t capacity = kCapacity);
  ~RegionMap();
  RegionMap(const RegionMap&) = delete;
  RegionMap& operator=(const RegionMap&) = delete;

  void Clear();
  std::size_t size() const { return size_; }
  bool full() const { return size_ >= capacity_; }

  // Whether [begin, end) overlaps a region held, and then of which kind.
  // An empty range overlaps nothing.
  bool Overlaps(std::uint64_t begin, std::uint64_t end, RegionKind* kind) const;

  // Holds [begin, end), which overlaps nothing held. False, holding
  // nothing, when it would take the map past its capacity.
  bool Hold(std::uint64_t begin, std::uint64_t end, RegionKind kind);

  // Holds [begin, end) joined with every region it overlaps or meets,
  // which all become one, in a map that holds regions of `kind` alone;
  // *overlapped says whether it shares a byte with one of them. False,
  // holding nothing, when it would take the map past its capacity.
  bool Join(std::uint64_t begin, std::uint64_t end, RegionKind kind, bool* overlapped);

  // Whether every region of `other` would fit beside those held.
  bool CanTake(const RegionMap& other) const { return size_ + other.size_ <= capacity_; }
  // Holds every region of `other`, which overlaps nothing held, and
  // empties it. False, moving nothing, when they would not all fit.
  bool Take(RegionMap* other);

  // The regions held, in file order. A walk stays valid until the map
  // changes.
  class Walk {
   public:
    explicit Walk(const RegionMap& map) : map_(&map) {}
    bool done() const { return block_ >= map_->blockCount_; }
    const Region& operator*() const { return map_->BlockAt(block_)->regions[index_]; }
    const Region* operator->() const { return &**this; }
    void Next();
    bool operator==(const Walk& other) const {
      return block_ == other.block_ && index_ == other.index_;
    }

   private:
    const RegionMap* map_;
    std::uint32_t block_ = 0;
    std::uint32_t index_ = 0;
  };

 private:
  // The regions lie in blocks of up to kBlockSize, sorted within each
  // block and from block to block: a region goes in with a move of at
  // most one block and, now and then, of the list of blocks, where a
  // sorted array would move everything after it. Blocks emptied go to a
  // spare list and are used again, so a map cleared for every page
  // allocates only as it grows past what it held before.
  static constexpr std::uint32_t kBlockSize = 256;
  struct Block {
    std::uint32_t count;
    Region regions[kBlockSize];
    Block* nextSpare;
  };
  // Where a region is, or would go.
  struct Place {
    std::uint32_t block;
    std::uint32_t index;
  };

  const Block* BlockAt(std::uint32_t i) const { return blocks_[i]; }
  Block* BlockAt(std::uint32_t i) { return blocks_[i]; }
  // The last region that begins at or before `at`: false when none does.
  bool LastFrom(std::uint64_t at, Place* place) const;
  bool After(Place place, Place* next) const;
  const Region& At(Place p) const { return blocks_[p.block]->regions[p.index]; }
  Region& At(Place p) { return blocks_[p.block]->regions[p.index]; }
  void Insert(Place before, const Region& region);
  void Erase(Place place);
  Block* NewBlock();
  void InsertBlock(std::uint32_t at, Block* block);

  std::size_t capacity_;
  std::size_t size_ = 0;
  Block** blocks_;  // in file order; room for as many as the capacity can need
  std::uint32_t blockCount_ = 0;
  std::uint32_t blockRoom_;
  Block* spare_ = nullptr;
};

#endif
