// The conversion of a page the survey cleared, the first pass's work on
// it: its strips mirrored a piece at a time, and its FillOrder entry
// switched, or set as -f asks, once every strip is written back, so that
// a run cut short never leaves FillOrder describing bits not yet
// mirrored.
#ifndef STRIPFLIP_CONVERSION_H
#define STRIPFLIP_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripflip/fillorder.h"
#include "stripflip/page.h"
#include "stripflip/pieces.h"
#include "stripflip/regions.h"
#include "stripflip/tifffile.h"
#include "stripflip/window.h"

// What the run does with a page whose strips it may mirror.
struct PassMode {
  // 0 switches FillOrder between 1 and 2; 1 or 2 is the FillOrder every
  // page ends with, and a page already there is not touched.
  std::uint32_t fillOrder = 0;
  // Says, one line a page, what a run would do, and changes nothing.
  bool dryRun = false;
  // With fillOrder 1 or 2: a page is mirrored when its data, read, is in
  // the other order, whatever its tag says, and left alone when the data
  // does not tell.
  bool byData = false;
};

// The FillOrder a page the survey cleared ends with once converted, and
// whether it is there already.
inline std::uint32_t TargetOf(PassMode mode, const Page& page) {
  return mode.fillOrder != 0 ? mode.fillOrder : 3 - page.fillOrder.value;
}
inline bool AlreadyThere(PassMode mode, const Page& page) {
  return mode.fillOrder != 0 && page.fillOrder.value == mode.fillOrder;
}

// What the run does with a page the survey cleared: mirror it and set its
// FillOrder; set its FillOrder alone, the data being in that order
// already; nothing, the page being there; or, going by the data, leave it
// alone, the data not telling its order.
enum class PageAction { kMirror, kSetFillOrder, kAlready, kUnclear };
// `data` counts only with mode.byData.
PageAction ActionOf(PassMode mode, const Page& page, const DataOrder& data);

class PageConversion {
 public:
  // Strips are read, mirrored and written back through a buffer of this
  // size: a fax page's strips in one piece, larger ones in a few.
  static constexpr std::size_t kPieceSize = 256 * 1024;
  // Strips this close together, with nothing held between them, go
  // through the buffer as one piece, the bytes between them written back
  // as they were read: cheaper than the calls of one piece more.
  static constexpr std::uint64_t kWindowGap = 4096;

  // `held` holds what the run reads or changes: the header, the
  // directories, the strip arrays and the strips of the pages it converts.
  PageConversion(TiffFile* file, const RegionMap* held) : file_(file), held_(held) {}
  PageConversion(const PageConversion&) = delete;
  PageConversion& operator=(const PageConversion&) = delete;

  // Mirrors the strips of `page`, which `strips` holds in file order, and
  // then writes its FillOrder entry with `fillOrder`. False when the file
  // failed.
  bool Convert(const Page& page, std::span<const Piece> strips, std::uint32_t fillOrder);
  // Writes the page's FillOrder entry with `fillOrder`. False when the file
  // failed.
  bool SetFillOrder(const Page& page, std::uint32_t fillOrder);

  // The order the page's data is in, read from the first bytes of its
  // first strip into the piece buffer. False when the file failed.
  bool CheckData(const Page& page, DataOrder* order);

  // The same three in `window`, loaded, which spans the page's strips and
  // its FillOrder entry: the file changes when the window is stored.
  void ConvertIn(Window* window, const Page& page, std::span<const Piece> strips,
                 std::uint32_t fillOrder) const;
  void SetFillOrderIn(Window* window, const Page& page, std::uint32_t fillOrder) const;
  static DataOrder CheckDataIn(Window* window, const Page& page);

 private:
  bool MirrorStrips(std::span<const Piece> strips);

  TiffFile* file_;
  const RegionMap* held_;
  std::uint8_t piece_[kPieceSize];
};

#endif
