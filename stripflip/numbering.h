// Page numbering: the page index, counted from 0, and the page total
// written into every PageNumber entry of two SHORTs, in the second pass.
// The first pass tells it what each page's directory holds, so that where
// a page has one such entry or none the second pass goes by that and reads
// nothing again: nothing the run writes in between can change that entry,
// since no strip and no FillOrder entry overlaps it.
#ifndef STRIPFLIP_NUMBERING_H
#define STRIPFLIP_NUMBERING_H

#include <cstdint>

#include "stripflip/directory.h"
#include "stripflip/tifffile.h"

// A page's PageNumber as the first pass read it and as the second pass
// writes it, for a dry run's line; each holds the index in its low half
// and the total in its high half, as the entry's value field does.
struct PageNumberFound {
  bool found = false;       // the page has an entry of two SHORTs
  std::uint32_t value = 0;  // the last such entry's values
  std::uint32_t right = 0;  // the page's index and the page total
  bool stale = false;       // one of those entries holds other values
};

class PageNumbering {
 public:
  explicit PageNumbering(TiffFile* file) : file_(file) {}
  ~PageNumbering();
  PageNumbering(const PageNumbering&) = delete;
  PageNumbering& operator=(const PageNumbering&) = delete;

  // Looks at the PageNumber entries of `directory`, read at `offset` as
  // page `index` of `total`, for Number to go by; says what it found.
  PageNumberFound Look(const Directory& directory, std::uint64_t offset, std::uint16_t index,
                       std::uint16_t total);

  // Writes `index` and `total` into every PageNumber entry of two SHORTs
  // of the directory at `offset` that holds other values. Where Look saw
  // that directory as page `index` and found one such entry or none, goes
  // by what it saw; otherwise reads the directory into `directory` first.
  // False when the file failed.
  bool Number(std::uint64_t offset, std::uint16_t index, std::uint16_t total, Directory* directory);

 private:
  // What Look found of page `index`: its one PageNumber entry of two
  // SHORTs and that entry's values, or none, or several.
  struct Seen {
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
    static constexpr std::uint32_t kSeveral = 0xFFFFFFFE;
    std::uint64_t directory;  // the page's directory offset
    std::uint32_t entry;      // the entry's index, kNoEntry or kSeveral
    std::uint32_t value;
  };
  Seen& SeenAt(std::uint16_t index);

  TiffFile* file_;
  // By page index, the first seenCount_ set, in a table that grows as far
  // as the pages go.
  std::uint32_t seenCount_ = 0;
  std::uint32_t seenRoom_ = 0;
  Seen* seen_ = nullptr;
};

#endif
