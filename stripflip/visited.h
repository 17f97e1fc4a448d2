// The directory offsets the survey of the chain has met, in order, so that
// a chain that loops back is caught before any directory is handled twice,
// and the passes after it take the pages in the same order.
#ifndef STRIPFLIP_VISITED_H
#define STRIPFLIP_VISITED_H

#include <cstdint>
#include <span>

// PageNumber carries at most this many pages; the chain ends there.
inline constexpr std::uint32_t kMaxDirectories = 65535;

class VisitedOffsets {
 public:
  VisitedOffsets() { Clear(); }
  VisitedOffsets(const VisitedOffsets&) = delete;
  VisitedOffsets& operator=(const VisitedOffsets&) = delete;

  void Clear();
  // Records `offset` (at least 4). Returns false when it was recorded
  // before. Holds up to kMaxDirectories offsets.
  bool Mark(std::uint32_t offset);
  // The offsets recorded, in the order they were.
  std::span<const std::uint32_t> offsets() const { return {recorded_, count_}; }

 private:
  // Open addressing at most half full over the first 2^bits_ slots of the
  // table, doubled as the chain grows; 0 marks a free slot, since no
  // directory lies below offset 4. A short chain touches only a few
  // pages of it.
  static constexpr std::uint32_t kMaxBits = 17;
  static constexpr std::uint32_t kMinBits = 10;
  static_assert((1u << kMaxBits) >= 2u * kMaxDirectories);

  bool Insert(std::uint32_t offset);

  std::uint32_t bits_ = kMinBits;
  std::uint32_t table_[1u << kMaxBits];
  // The offsets in the order recorded, to fill a doubled table again.
  std::uint32_t recorded_[kMaxDirectories];
  std::uint32_t count_ = 0;
};

#endif
