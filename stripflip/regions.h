// The parts of the file a run reads or changes, each held once: the
// header, the directories with their links, the strip arrays and the
// strips. A region that would overlap one already held is refused, so
// that nothing the run changes is read again as something else.
#ifndef STRIPFLIP_REGIONS_H
#define STRIPFLIP_REGIONS_H

#include <cstddef>
#include <cstdint>
#include <map>

enum class RegionKind : std::uint8_t { kHeader, kDirectory, kStripArray, kStrip };

class RegionMap {
 public:
  // Regions of the same kind that meet end to end are held as one, so a
  // sound file takes a few regions a page; past `capacity` a crafted file
  // is refused rather than held in memory.
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  explicit RegionMap(std::size_t capacity = kCapacity) : capacity_(capacity) {}
  RegionMap(const RegionMap&) = delete;
  RegionMap& operator=(const RegionMap&) = delete;

  void Clear() { regions_.clear(); }
  std::size_t size() const { return regions_.size(); }
  bool full() const { return regions_.size() >= capacity_; }

  // Whether [begin, end) overlaps a region held, and then of which kind.
  // An empty range overlaps nothing.
  bool Overlaps(std::uint64_t begin, std::uint64_t end, RegionKind* kind) const;

  // Holds [begin, end), which overlaps nothing held. False, holding
  // nothing, when it would take the map past its capacity.
  bool Hold(std::uint64_t begin, std::uint64_t end, RegionKind kind);

  // Holds every region of `other`, which overlaps nothing held, and
  // empties it. False, moving nothing, when they would not all fit.
  bool Take(RegionMap* other);

 private:
  struct Region {
    std::uint64_t end;
    RegionKind kind;
  };
  std::size_t capacity_;
  std::map<std::uint64_t, Region> regions_;  // by first byte
};

#endif
