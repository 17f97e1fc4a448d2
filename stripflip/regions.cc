#include "stripflip/regions.h"

#include <iterator>

bool RegionMap::Overlaps(std::uint64_t begin, std::uint64_t end, RegionKind* kind) const {
  if (begin >= end) return false;
  // Held regions do not overlap one another: only the last one that
  // begins at or before `begin` and the first one after it can reach in,
  // and the first of those two in the file is the one named.
  auto next = regions_.upper_bound(begin);
  if (next != regions_.begin() && std::prev(next)->second.end > begin) {
    *kind = std::prev(next)->second.kind;
    return true;
  }
  if (next != regions_.end() && next->first < end) {
    *kind = next->second.kind;
    return true;
  }
  return false;
}

bool RegionMap::Hold(std::uint64_t begin, std::uint64_t end, RegionKind kind) {
  if (begin >= end) return true;
  auto next = regions_.lower_bound(begin);
  const bool joinsNext = next != regions_.end() && next->first == end && next->second.kind == kind;
  if (next != regions_.begin()) {
    auto before = std::prev(next);
    if (before->second.end == begin && before->second.kind == kind) {
      before->second.end = joinsNext ? next->second.end : end;
      if (joinsNext) regions_.erase(next);
      return true;
    }
  }
  if (joinsNext) {
    const Region joined{next->second.end, kind};
    regions_.erase(next);
    regions_.emplace(begin, joined);
    return true;
  }
  if (full()) return false;
  regions_.emplace_hint(next, begin, Region{end, kind});
  return true;
}

bool RegionMap::Take(RegionMap* other) {
  if (regions_.size() + other->regions_.size() > capacity_) return false;
  for (const auto& [begin, region] : other->regions_) Hold(begin, region.end, region.kind);
  other->Clear();
  return true;
}
