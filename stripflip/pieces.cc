#include "stripflip/pieces.h"

#include <algorithm>
#include <cstdlib>

#include "stripflip/memory.h"

Pieces::~Pieces() {
  std::free(pieces_);
  std::free(order_);
  std::free(reaching_);
}

bool Pieces::Add(std::uint64_t begin, std::uint64_t end, std::uint32_t page, RegionKind kind) {
  if (count_ >= capacity_) return false;
  ReserveTable(&pieces_, &room_, count_ + 1);
  pieces_[count_++] = Piece{begin, end, page, kind};
  return true;
}

std::uint32_t Pieces::Covering(std::uint64_t begin, std::uint64_t end) const {
  // How many pieces begin before `end`: they come first in file order.
  const std::uint32_t* first = std::partition_point(
      order_, order_ + count_, [&](std::uint32_t i) { return pieces_[i].begin < end; });
  if (first == order_) return kNone;
  const std::uint32_t i = reaching_[first - order_ - 1];
  return pieces_[i].end > begin ? i : kNone;
}

void Pieces::Sort() {
  ReserveTable(&order_, &orderRoom_, count_);
  ReserveTable(&reaching_, &reachingRoom_, count_);
  for (std::uint32_t i = 0; i < count_; ++i) order_[i] = i;
  // Pieces that begin alike in the order they were added, so that every
  // build finds the same overlaps.
  std::sort(order_, order_ + count_, [this](std::uint32_t a, std::uint32_t b) {
    return pieces_[a].begin != pieces_[b].begin ? pieces_[a].begin < pieces_[b].begin : a < b;
  });
}
