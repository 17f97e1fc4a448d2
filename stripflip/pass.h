// The first pass along the pages the survey found, one page (image file
// directory) at a time: the strip mirror and the FillOrder switch.
#ifndef STRIPFLIP_PASS_H
#define STRIPFLIP_PASS_H

#include <cstddef>
#include <cstdint>

#include "platform/report.h"
#include "stripflip/directory.h"
#include "stripflip/numbering.h"
#include "stripflip/pagelines.h"
#include "stripflip/regions.h"
#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

// The values of a StripOffsets or StripByteCounts entry: inline in the
// value field when they fit in four bytes, else an array in the file,
// read through a window that holds the arrays of real pages whole, so
// that each is read once.
struct StripArray {
  std::uint32_t count = 0;
  std::uint32_t width = 0;  // 2 for SHORT, 4 for LONG
  bool inlined = false;
  std::uint32_t field = 0;  // the value field, as DirEntry reads it
  std::uint32_t first = 0;  // index of window[0]
  std::uint32_t held = 0;   // values in the window
  std::uint8_t window[64 * 1024];
};

// What the first pass does with a page whose strips it may mirror.
struct PassMode {
  // 0 switches FillOrder between 1 and 2; 1 or 2 is the FillOrder every
  // page ends with, and a page already there is not touched.
  std::uint32_t fillOrder = 0;
  // Says, one line a page, what a run would do, and changes nothing.
  bool dryRun = false;
};

class Pass {
 public:
  // Strips are read, mirrored and written back through a buffer of this
  // size: a fax page's strips in one piece, larger ones in a few.
  static constexpr std::size_t kPieceSize = 256 * 1024;
  // Strips this close together, with nothing held between them, go
  // through the buffer as one piece, the bytes between them written back
  // as they were read: cheaper than the calls of one piece more.
  static constexpr std::uint64_t kWindowGap = 4096;

  // Reads each page's directory into `directory`, and tells `numbering`
  // what it holds. Holds the strip arrays and strips of the pages it
  // converts in `held`, beside what the survey held there. `capacity`
  // bounds the regions held for a page's strips (see RegionMap).
  Pass(TiffFile* file, Reporter* reporter, Directory* directory, PageNumbering* numbering,
       RegionMap* held, PassMode mode = {}, std::size_t capacity = RegionMap::kCapacity)
      : file_(file),
        lines_(reporter, file->name(), mode.dryRun),
        directory_(directory),
        numbering_(numbering),
        mode_(mode),
        held_(held),
        pageStrips_(capacity) {}
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Converts the page whose directory is at `offset`, surveyed before
  // as page `index`, its first bytes in `head` where the survey kept them.
  // Its strips are mirrored in place only when all of them lie inside the
  // file and none overlaps anything held (the header, a directory, a strip
  // array, another strip): then each is held, and every FillOrder entry is
  // switched between 1 and 2 once all are written, so that a run cut short
  // never leaves FillOrder describing bits not yet mirrored. A page left
  // alone keeps its FillOrder. With an absolute FillOrder, a page already
  // at it is checked and held as any other, so that the same pages are
  // left alone whatever the mode, but its strips are not mirrored; only
  // FillOrder entries of the other value, if it has any besides the last,
  // are set. Says what it found; a
  // dry run says what it would do, taking the page as page `index` of
  // `total`, and writes nothing. False when the file failed.
  bool ConvertPage(std::uint64_t offset, const DirectoryHead* head, std::uint16_t index = 0,
                   std::uint16_t total = 0);

 private:
  bool ArrayValue(StripArray* a, std::uint32_t i, std::uint32_t* value);
  Refusal CheckStrip(std::uint64_t pos, std::uint64_t count);
  bool PageStripsFit(Refusal* refusal);
  bool MirrorPageStrips();
  bool ConvertStrip(const DirEntry& offsets, const DirEntry& counts, bool* converted);
  bool ConvertStripArrays(const DirEntry& offsets, const DirEntry& counts, bool* converted);
  void ConvertEmpty(bool* converted);
  bool MirrorCheckedStrips(Refusal refusal, bool* converted);
  bool SwitchFillOrders();
  std::int64_t Target() const;
  bool AlreadyThere() const {
    return mode_.fillOrder != 0 && fillOrder_ == static_cast<std::int32_t>(mode_.fillOrder);
  }
  bool FillOrderUsable() const;
  ByteOrder order() const { return file_->order(); }

  TiffFile* file_;
  PageLines lines_;
  Directory* directory_;
  PageNumbering* numbering_;
  const PassMode mode_;
  // What the run holds of the file: its header, the directories the survey
  // found, and the strip arrays and strips of the pages converted so far.
  // None overlaps another, so what the first pass changes is never read
  // again as something else, and what it reads and writes adds up to no
  // more than the file, however the pages name the same bytes.
  RegionMap* held_;
  // The strips of the page at hand, held here until all have passed.
  RegionMap pageStrips_;

  // The FillOrder of the page at hand, as its last entry says.
  std::int32_t fillOrder_ = 0;

  StripArray offsetArray_;
  StripArray countArray_;
  std::uint8_t piece_[kPieceSize];
};

#endif
