// The conversion of a page, the first pass's work on it: its strips,
// found from StripOffsets and StripByteCounts, each checked against what
// the run holds of the file; mirrored a piece at a time; and its FillOrder
// entries switched, or set as -f asks, once every strip is written back,
// so that a run cut short never leaves FillOrder describing bits not yet
// mirrored. A page whose strips cannot all be mirrored is left alone,
// FillOrder included.
#ifndef STRIPFLIP_CONVERSION_H
#define STRIPFLIP_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include "stripflip/directory.h"
#include "stripflip/pagelines.h"
#include "stripflip/regions.h"
#include "stripflip/striparray.h"
#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

// What the first pass does with a page whose strips it may mirror.
struct PassMode {
  // 0 switches FillOrder between 1 and 2; 1 or 2 is the FillOrder every
  // page ends with, and a page already there is not touched.
  std::uint32_t fillOrder = 0;
  // Says, one line a page, what a run would do, and changes nothing.
  bool dryRun = false;
};

class PageConversion {
 public:
  // Strips are read, mirrored and written back through a buffer of this
  // size: a fax page's strips in one piece, larger ones in a few.
  static constexpr std::size_t kPieceSize = 256 * 1024;
  // Strips this close together, with nothing held between them, go
  // through the buffer as one piece, the bytes between them written back
  // as they were read: cheaper than the calls of one piece more.
  static constexpr std::uint64_t kWindowGap = 4096;

  // Holds the strip arrays and strips of the pages it converts in `held`,
  // beside what the survey held there. `capacity` bounds the regions held
  // for one page's strips (see RegionMap).
  PageConversion(TiffFile* file, RegionMap* held, PassMode mode,
                 std::size_t capacity = RegionMap::kCapacity)
      : file_(file), held_(held), mode_(mode), pageStrips_(capacity) {}
  PageConversion(const PageConversion&) = delete;
  PageConversion& operator=(const PageConversion&) = delete;

  // Converts the page whose directory, as the survey found it, is
  // `directory`, acting on the entries read whole. Its strips are
  // mirrored only when all of them lie inside the file and none overlaps
  // anything held (the header, a directory, a strip array, another strip):
  // then each is held. With -f, a page already at the FillOrder asked for
  // is checked and held as any other, so that the same pages are left
  // alone whatever the mode, but its strips are not mirrored; only
  // FillOrder entries of the other value, if it has any besides the last,
  // are set. Says through `lines` what it found and what became of the
  // page; a dry run says what it would do, and writes nothing. False when
  // the file failed.
  bool Convert(Directory* directory, PageLines* lines);

 private:
  // What became of the page's strips: left alone; passed (mirrored, or
  // none to mirror), its FillOrder entries to follow but in a dry run; or
  // the file failed.
  enum class Strips { kLeftAlone, kPassed, kFailed };

  Strips ConvertStrip(const DirEntry& offsets, const DirEntry& counts, PageLines* lines);
  Strips ConvertStripArrays(const DirEntry& offsets, const DirEntry& counts, PageLines* lines);
  Refusal HoldArrays(const StripArray& offsets, const StripArray& counts);
  bool ReadStripArrays(bool check, std::int64_t* first, std::int64_t* length, Refusal* refusal);
  Refusal CheckStrip(std::uint64_t pos, std::uint64_t count);
  Strips MirrorCheckedStrips(Refusal refusal, PageLines* lines);
  bool MirrorPageStrips();
  bool SwitchFillOrders(Directory* directory);
  Strips LeftAlone(const Refusal& refusal, PageLines* lines);
  Strips Empty(PageLines* lines);

  bool FillOrderUsable() const { return fillOrder_ >= 1 && fillOrder_ <= 2; }
  // The FillOrder the page ends with once converted.
  std::int64_t Target() const { return mode_.fillOrder != 0 ? mode_.fillOrder : 3 - fillOrder_; }
  bool AlreadyThere() const {
    return mode_.fillOrder != 0 && fillOrder_ == static_cast<std::int32_t>(mode_.fillOrder);
  }

  TiffFile* file_;
  // What the run holds of the file: its header, the directories the survey
  // found, and the strip arrays and strips of the pages converted so far.
  // None overlaps another, so what the first pass changes is never read
  // again as something else, and what it reads and writes adds up to no
  // more than the file, however the pages name the same bytes.
  RegionMap* held_;
  const PassMode mode_;
  // The page at hand: its FillOrder, as its last entry says; its strips,
  // held here until all have passed; its strip arrays.
  std::int32_t fillOrder_ = 0;
  RegionMap pageStrips_;
  StripArray offsetArray_;
  StripArray countArray_;
  std::uint8_t piece_[kPieceSize];
};

#endif
