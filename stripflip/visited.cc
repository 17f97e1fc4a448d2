#include "stripflip/visited.h"

#include <cstring>

namespace {

// Open addressing at most half full over the first 2^bits slots of the
// table, doubled as the chain grows; 0 marks a free slot, since no
// directory lies below offset 4. A short chain touches only a few pages.
constexpr std::uint32_t kMaxBits = 17;
constexpr std::uint32_t kMinBits = 10;
static_assert((1u << kMaxBits) >= 2u * kMaxDirectories);
std::uint32_t table[1u << kMaxBits];
std::uint32_t bits = kMinBits;

// The offsets in the order recorded, to fill a doubled table again.
std::uint32_t recorded[kMaxDirectories];
std::uint32_t count;

bool Insert(std::uint32_t offset) {
  const std::uint32_t mask = (1u << bits) - 1;
  std::uint32_t i = (offset * 2654435761u) >> (32 - bits);  // Fibonacci hashing
  for (;;) {
    if (table[i] == offset) return false;
    if (table[i] == 0) {
      table[i] = offset;
      return true;
    }
    i = (i + 1) & mask;
  }
}

}  // namespace

void ClearVisited() {
  std::memset(table, 0, sizeof table[0] << bits);
  bits = kMinBits;
  count = 0;
}

bool MarkVisited(std::uint32_t offset) {
  if (2 * (count + 1) > (1u << bits)) {
    ++bits;
    std::memset(table, 0, sizeof table[0] << bits);
    for (std::uint32_t i = 0; i < count; ++i) Insert(recorded[i]);
  }
  if (!Insert(offset)) return false;
  recorded[count++] = offset;
  return true;
}
