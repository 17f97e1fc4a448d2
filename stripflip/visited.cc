#include "stripflip/visited.h"

#include <cstring>

namespace {
// Open addressing at most half full; 0 marks a free slot, since no
// directory lies below offset 4.
constexpr std::uint32_t kSlots = 1u << 17;
static_assert(kSlots >= 2u * kMaxDirectories);
std::uint32_t table[kSlots];
}  // namespace

void ClearVisited() { std::memset(table, 0, sizeof table); }

bool MarkVisited(std::uint32_t offset) {
  std::uint32_t i = (offset * 2654435761u) >> 15;  // Fibonacci hashing to 17 bits
  for (;;) {
    if (table[i] == offset) return false;
    if (table[i] == 0) {
      table[i] = offset;
      return true;
    }
    i = (i + 1) & (kSlots - 1);
  }
}
