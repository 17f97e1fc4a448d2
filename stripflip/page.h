// What the survey knows of a page before anything is written: the entries
// of its directory that the run goes by, taken as libtiff takes them; whether
// its FillOrder governs its data for readers; where its strips lie; and
// so what the run does with it, or why it leaves it alone.
#ifndef STRIPFLIP_PAGE_H
#define STRIPFLIP_PAGE_H

#include <cstdint>

#include "stripflip/directory.h"
#include "stripflip/faxrows.h"
#include "stripflip/regions.h"
#include "stripflip/tiff.h"

// Why a page is left alone, its strips, arrays and entries as they were.
struct Refusal {
  enum Reason {
    kNone,
    kTiled,            // tiles, not strips
    kCompression,      // a Compression, `value`, whose data FillOrder does not order
    kBitsPerSample,    // BitsPerSample `value`, not 1
    kSamplesPerPixel,  // SamplesPerPixel `value`, not 1
    kShape,            // the entry of tag `value` is not a single SHORT
    kFillOrder,        // FillOrder is neither 1 nor 2
    kNoLength,         // a strip's length is not known: StripByteCounts 0, or none
    kStripAtZero,      // its one strip would begin at offset 0
    kUnmatched,        // StripOffsets and StripByteCounts do not match
    kArraysOutside,    // the strip arrays lie outside the file
    kArraysOverlap,    // they overlap `kind`, or each other (kStripArray)
    kOutside,          // a strip lies outside the file
    kPastEnd,          // a strip runs past the end of the file
    kOverlaps,         // a strip overlaps `kind`
    kFillOrderUnder,   // another page's `kind` lies over its FillOrder entry
    kFull,             // too many strips to check
    kDataUnclear,  // going by the data, whose order it does not tell: DataOrder's reason `value`
  };
  Reason reason = kNone;
  RegionKind kind = RegionKind::kHeader;
  std::uint32_t value = 0;
};

struct Page {
  std::uint32_t directory = 0;  // where its directory lies
  bool directoryCut = false;    // the file ends inside its entries or its link
  // The first entry of each tag the run goes by, as libtiff takes the
  // first of duplicate tags; tag 0 where the directory has none. offsets
  // and counts are StripOffsets and StripByteCounts, or a tiled page's
  // TileOffsets and TileByteCounts, which the survey protects alike.
  DirEntry fillOrder{};
  DirEntry pageNumber{};
  DirEntry offsets{};
  DirEntry counts{};
  std::uint64_t fillOrderAt = 0;   // where the FillOrder entry lies
  std::uint64_t pageNumberAt = 0;  // and the PageNumber entry, when it is two SHORTs; else 0
  // A strip or strip array, of kind pageNumberUnderKind, lies over the
  // PageNumber entry: it stays as it is, so that the bits of that strip
  // or array stay too.
  bool pageNumberUnder = false;
  RegionKind pageNumberUnderKind = RegionKind::kStrip;
  FaxCoding coding;  // how its image is coded, for a check of its data
  Refusal refusal;   // kNone: the run converts it, or finds it there already
  // Its strips in the order its arrays list them, as the first console
  // line shows them: where the first lies, how long it is and all are,
  // and how many there are where the page has arrays (0 for one strip in
  // the value fields).
  std::uint32_t firstStrip = 0;
  std::uint32_t firstLength = 0;
  std::uint64_t stripBytes = 0;
  std::uint32_t strips = 0;
  // Its strips as the survey's pieces hold them: in file order, joined
  // where they meet.
  std::uint32_t firstPiece = 0;
  std::uint32_t pieceCount = 0;

  // FillOrder as the first console line shows it: its value field whole,
  // 0 where there is none.
  std::uint32_t ShownFillOrder() const { return fillOrder.tag != 0 ? fillOrder.value : 0; }
  bool Tiled() const { return refusal.reason == Refusal::kTiled; }
};

// The pages of a file, in chain order, in a table that grows as far as
// the chain goes.
class PageTable {
 public:
  PageTable() = default;
  ~PageTable();
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  void Clear() { count_ = 0; }
  std::uint32_t size() const { return count_; }
  Page& operator[](std::uint32_t i) { return pages_[i]; }
  const Page& operator[](std::uint32_t i) const { return pages_[i]; }

  // Adds the page whose directory, read as far as the file goes, is
  // `directory`: the entries it goes by, and whether its data is a fax
  // image whose bit order FillOrder governs, as libtiff reads it: strips,
  // not tiles, of one sample of one bit, coded without compression or by
  // CCITT's codings (each entry absent, or a single SHORT), with a
  // FillOrder entry of a single SHORT of 1 or 2. Where it is not, the
  // page's refusal says why.
  void Add(const Directory& directory, ByteOrder order);

 private:
  Page* pages_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t room_ = 0;
};

#endif
