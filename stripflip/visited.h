// The directory offsets the first pass has handled, so that a chain that
// loops back is caught before any directory is handled twice.
#ifndef STRIPFLIP_VISITED_H
#define STRIPFLIP_VISITED_H

#include <cstdint>

// PageNumber carries at most this many pages; the chain ends there.
inline constexpr std::int32_t kMaxDirectories = 65535;

void ClearVisited();

// Records `offset` (at least 4). Returns false when it was recorded
// before. Holds up to kMaxDirectories offsets.
bool MarkVisited(std::uint32_t offset);

#endif
