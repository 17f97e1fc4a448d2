// One walk of the TIFF directory chain, one page (image file directory) at
// a time: the strip mirror and FillOrder switch of the first pass, the
// PageNumber rewrite of the second.
#ifndef STRIPFLIP_PASS_H
#define STRIPFLIP_PASS_H

#include <cstddef>
#include <cstdint>

#include "platform/report.h"
#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

// The directory at hand as the file holds it: its entry count, its
// entries and the link to the next directory, as far as the file goes.
struct Directory {
  static constexpr std::uint32_t kMaxEntries = 65535;

  std::uint64_t entriesAt = 0;     // file offset of the first entry
  std::uint32_t entryCount = 0;    // as the directory says
  std::uint32_t entriesWhole = 0;  // entries that were read whole
  bool linkWhole = false;          // the next-directory link was read whole
  std::uint8_t bytes[2 + kMaxEntries * kEntrySize + 4];

  DirEntry Entry(std::uint32_t i) const { return DecodeEntry(bytes + 2 + kEntrySize * i); }
  std::uint32_t Link() const { return GetLE32(bytes + 2 + kEntrySize * entryCount); }
};

// The values of a StripOffsets or StripByteCounts entry: inline in the
// value field when they fit in four bytes, else an array in the file,
// read through a window that holds the arrays of real pages whole, so
// that each is read once.
struct StripArray {
  std::uint32_t count = 0;
  std::uint32_t width = 0;  // 2 for SHORT, 4 for LONG
  bool inlined = false;
  std::uint32_t field = 0;  // the value field, as its four bytes read little-endian
  std::uint32_t first = 0;  // index of window[0]
  std::uint32_t held = 0;   // values in the window
  std::uint8_t window[64 * 1024];
};

// What became of the directory at an offset.
enum class DirResult {
  kHandled,   // read (whole or in part) and acted on
  kNone,      // not even its entry count lies whole in the file
  kOverlaps,  // overlaps the directories before it; nothing done
  kFailed,    // a read or write of the file failed; the file says which
};

class Pass {
 public:
  // Strips are mirrored through a buffer of this size.
  static constexpr std::size_t kChunkSize = 8192;

  Pass(TiffFile* file, Reporter* reporter) : file_(file), reporter_(reporter) {}
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Starts a walk over the chain: reads the file's size and sets the sums
  // below to 0. In a sound file no two directories, strip arrays or strips
  // overlap, so the bytes each kind takes up add up to no more than the
  // file's size. A pass keeps those sums and declines what would take one
  // past it: a crafted file whose pages all name the same large regions
  // would otherwise cost the file's size squared or cubed in reads and
  // writes. False when the file failed.
  bool Begin();

  // Converts the page whose directory is at `offset`: mirrors every strip
  // in place when the values are usable, then switches every FillOrder
  // entry between 1 and 2, so that a run cut short never leaves FillOrder
  // describing bits not yet mirrored. Says what it found. Reads the entry
  // count, the entries and the link in one read (two for a directory of
  // more than 40 entries).
  DirResult ConvertPage(std::uint64_t offset);

  // Writes `index` (from 0) and `total` into every PageNumber entry of two
  // SHORTs of the directory at `offset`, reading it as ConvertPage does.
  DirResult NumberPage(std::uint64_t offset, std::uint16_t index, std::uint16_t total);

  // The next-directory link read with the last directory; false when the
  // file ended before it.
  bool NextLink(std::uint32_t* link) const;

  // Mirrors `count` bytes from `pos`, clipped at the end of the file, one
  // chunk at a time, each written back right after it is read. *whole
  // says whether every byte was there. False when the file failed.
  bool MirrorStrip(std::uint64_t pos, std::uint64_t count, bool* whole);

 private:
  DirResult ReadDirectory(std::uint64_t offset);
  bool WriteEntry(std::uint32_t i, const DirEntry& entry);
  bool Charge(std::uint64_t* sum, std::uint64_t bytes) const;
  bool ChargeStrip(std::uint64_t pos, std::uint64_t count);
  bool ArrayValue(StripArray* a, std::uint32_t i, std::uint32_t* value);
  bool ConvertStrip(const DirEntry& offsets, const DirEntry& counts);
  bool ConvertStripArrays(const DirEntry& offsets, const DirEntry& counts);
  bool SwitchFillOrders();
  void SayFirstLine(const DirEntry* strips);
  void SaySecondLine(std::string_view text);
  void SaySecondLine(std::string_view text, std::int64_t number);
  bool FillOrderUsable();

  TiffFile* file_;
  Reporter* reporter_;
  // The file's size when the pass began. Another process may cut the file
  // meanwhile: a strip is written back only as far as it was read, so the
  // file never grows back.
  std::uint64_t fileSize_ = 0;
  // What the directory entries, strip arrays and strips handled in this
  // pass take up of the file; none passes fileSize_ (see Begin).
  std::uint64_t entryBytes_ = 0;
  std::uint64_t arrayBytes_ = 0;
  std::uint64_t stripBytes_ = 0;

  // The working values of the page at hand, as its first console line
  // shows them; its first two lines go out together, in one write, once
  // the second is known.
  std::int32_t fillOrder_ = 0;
  std::int64_t stripOffsets_ = 0;
  std::int64_t stripByteCounts_ = 0;
  LineText lines_;

  Directory directory_;
  StripArray offsetArray_;
  StripArray countArray_;
  std::uint8_t chunk_[kChunkSize];
};

#endif
