// The parts of the file that the pages' data takes, as the survey finds
// them before anything is written: each page's strips, joined where they
// meet, and its strip arrays. Where a piece of one page overlaps a piece of
// another, mirroring either page would change the other's bits: both are
// left alone.
#ifndef STRIPFLIP_PIECES_H
#define STRIPFLIP_PIECES_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripflip/regions.h"

struct Piece {
  std::uint64_t begin;
  std::uint64_t end;  // one past the last byte
  std::uint32_t page;
  RegionKind kind;  // kStrip or kStripArray
};

class Pieces {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // As many as the run holds regions of the file: a sound file takes a
  // few a page, and a crafted one is refused rather than held in memory.
  explicit Pieces(std::size_t capacity = RegionMap::kCapacity) : capacity_(capacity) {}
  ~Pieces();
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void Clear() { count_ = 0; }
  std::uint32_t size() const { return count_; }
  const Piece& operator[](std::uint32_t i) const { return pieces_[i]; }
  std::span<const Piece> Span(std::uint32_t first, std::uint32_t count) const {
    return {pieces_ + first, count};
  }

  // Adds [begin, end), not empty, of `page`. False, adding nothing, when
  // the table is full.
  bool Add(std::uint64_t begin, std::uint64_t end, std::uint32_t page, RegionKind kind);

  // Calls found(i, other) for each piece i that overlaps a piece of
  // another page, `other` being one of those. Only the pieces beside i in
  // file order are looked at, so that the work is that of the sort: a
  // page whose own pieces do not overlap is found wherever one of them
  // overlaps another page's; a page whose own do may not be, and is left
  // alone for that.
  template <typename Found>
  void FindOverlaps(Found found);

  // The pieces' indexes in file order, as FindOverlaps sorted them.
  std::span<const std::uint32_t> order() const { return {order_, count_}; }

  // A piece that shares a byte with [begin, end), or kNone: the one that
  // reaches furthest of those that begin before `end`. Once FindOverlaps
  // has sorted them.
  std::uint32_t Covering(std::uint64_t begin, std::uint64_t end) const;

 private:
  void Sort();

  std::size_t capacity_;
  Piece* pieces_ = nullptr;
  std::uint32_t* order_ = nullptr;
  // For each place k in file order, the piece that reaches furthest of
  // those at places 0 to k.
  std::uint32_t* reaching_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t room_ = 0;
  std::uint32_t orderRoom_ = 0;
  std::uint32_t reachingRoom_ = 0;
};

template <typename Found>
void Pieces::FindOverlaps(Found found) {
  Sort();
  // Of the pieces before the one at hand in file order, the one that
  // reaches furthest: any of them that overlaps it, this one does.
  std::uint64_t furthest = 0;
  std::uint32_t reaching = 0;
  for (std::uint32_t k = 0; k < count_; ++k) {
    const std::uint32_t i = order_[k];
    const Piece& p = pieces_[i];
    if (k > 0 && furthest > p.begin && pieces_[reaching].page != p.page) {
      found(i, reaching);
    } else if (k + 1 < count_) {
      const std::uint32_t next = order_[k + 1];
      if (pieces_[next].begin < p.end && pieces_[next].page != p.page) found(i, next);
    }
    if (k == 0 || p.end > furthest) {
      furthest = p.end;
      reaching = i;
    }
    reaching_[k] = reaching;
  }
}

#endif
