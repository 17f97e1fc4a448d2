/*
 * Records directory offsets once each in a linear-probing table kept at most half full; Mark
 * doubles it and reinserts the recorded offsets, and Clear shrinks it back.
 */
#include "stripflip/visited.h"

#include <cstring>

bool VisitedOffsets::Insert(std::uint32_t offset) {
  const std::uint32_t mask = (1u << bits_) - 1;
  std::uint32_t i = (offset * 2654435761u) >> (32 - bits_);  // Fibonacci hashing
  for (;;) {
    if (table_[i] == offset) return false;
    if (table_[i] == 0) {
      table_[i] = offset;
      return true;
    }
    i = (i + 1) & mask;
  }
}

void VisitedOffsets::Clear() {
  bits_ = kMinBits;
  std::memset(table_, 0, sizeof table_[0] << bits_);
  count_ = 0;
}

bool VisitedOffsets::Mark(std::uint32_t offset) {
  // With 1024 slots, the 513th offset would pass half full, so the table doubles first.
  if (2 * (count_ + 1) > (1u << bits_)) {
    ++bits_;
    std::memset(table_, 0, sizeof table_[0] << bits_);
    for (std::uint32_t i = 0; i < count_; ++i) Insert(recorded_[i]);
  }
  if (!Insert(offset)) return false;
  recorded_[count_++] = offset;
  return true;
}
