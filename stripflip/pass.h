// One walk of the TIFF directory chain, one page (image file directory) at
// a time: the survey that finds every directory before anything changes,
// and the strip mirror and FillOrder switch of the first pass.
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

// What became of the directory at an offset.
enum class DirResult {
  kHandled,   // read (whole or in part) and acted on
  kNone,      // not even its entry count lies whole in the file
  kOverlaps,  // overlaps what the survey holds already; nothing done
  kFailed,    // a read or write of the file failed, or it changed size; the file says which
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
  // The directories whose first bytes the survey keeps for the first
  // pass: some 4 MiB at most.
  static constexpr std::uint32_t kKeptDirectories = 8192;

  // Reads each page's directory into `directory`, and tells `numbering`
  // what it holds. `capacity` bounds the regions held for strips (see
  // RegionMap).
  Pass(TiffFile* file, Reporter* reporter, Directory* directory, PageNumbering* numbering,
       PassMode mode = {}, std::size_t capacity = RegionMap::kCapacity)
      : file_(file),
        lines_(reporter, file->name(), mode.dryRun),
        directory_(directory),
        numbering_(numbering),
        mode_(mode),
        regions_(capacity),
        pageStrips_(capacity) {}
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Starts a run over the chain: measures the file and holds its header.
  // False when the file failed.
  bool Begin();

  // Holds the directory at `offset`, its entries and its link, unless it
  // overlaps the header or a directory held before (overlapped() says
  // which). Reads its first kDirectoryRead bytes, and the link when it
  // lies beyond, and keeps those bytes for ConvertPage, as far as
  // kKeptDirectories pages. The pages the first pass converts are those
  // the survey held, so that no strip it mirrors can change a directory
  // it has yet to read.
  DirResult SurveyPage(std::uint64_t offset);
  RegionKind overlapped() const { return overlapped_; }

  // The next-directory link of the directory surveyed last; false when
  // the file ended before it.
  bool NextLink(std::uint32_t* link) const;

  // Converts the page whose directory is at `offset`, surveyed before
  // as page `index`.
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
  // `total`, and writes nothing. Takes the entry count, the entries and
  // the link from what the survey kept, or reads them in one read, and a
  // directory of more than 40 entries in one more.
  DirResult ConvertPage(std::uint64_t offset, std::uint16_t index = 0, std::uint16_t total = 0);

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
  RegionMap regions_;
  // The strips of the page at hand, held here until all have passed.
  RegionMap pageStrips_;
  RegionKind overlapped_ = RegionKind::kHeader;
  bool linkWhole_ = false;
  std::uint32_t link_ = 0;

  // The FillOrder of the page at hand, as its last entry says.
  std::int32_t fillOrder_ = 0;

  // The first bytes of the directories the survey held, in chain order,
  // the first kept_ of them set since Begin(), in a table that grows with
  // the chain up to kKeptDirectories. The first pass takes them
  // rather than reading each directory again: nothing the run writes
  // before it can change them, since no strip, no bytes between strips
  // and no other page's FillOrder entry lies in a directory held.
  std::uint32_t kept_ = 0;
  std::uint32_t keptRoom_ = 0;
  DirectoryHead* keptDirectories_ = nullptr;

  StripArray offsetArray_;
  StripArray countArray_;
  std::uint8_t piece_[kPieceSize];
};

#endif
