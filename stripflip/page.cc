#include "stripflip/page.h"

#include <cstdlib>

#include "stripflip/memory.h"

namespace {

// The tags a page is judged by, each found once: libtiff takes the first
// of duplicate tags, and so does the run.
enum Found {
  kFoundFillOrder,
  kFoundStripOffsets,
  kFoundStripByteCounts,
  kFoundTileOffsets,
  kFoundTileByteCounts,
  kFoundTileSize,  // TileWidth or TileLength
  kFoundCompression,
  kFoundBitsPerSample,
  kFoundSamplesPerPixel,
  kFoundPageNumber,
  kFoundImageWidth,
  kFoundT4Options,
  kFoundT6Options,
  kFoundCount
};

int FoundOf(std::uint16_t tag) {
  switch (tag) {
    case kTagFillOrder:
      return kFoundFillOrder;
    case kTagStripOffsets:
      return kFoundStripOffsets;
    case kTagStripByteCounts:
      return kFoundStripByteCounts;
    case kTagTileOffsets:
      return kFoundTileOffsets;
    case kTagTileByteCounts:
      return kFoundTileByteCounts;
    case kTagTileWidth:
    case kTagTileLength:
      return kFoundTileSize;
    case kTagCompression:
      return kFoundCompression;
    case kTagBitsPerSample:
      return kFoundBitsPerSample;
    case kTagSamplesPerPixel:
      return kFoundSamplesPerPixel;
    case kTagPageNumber:
      return kFoundPageNumber;
    case kTagImageWidth:
      return kFoundImageWidth;
    case kTagT4Options:
      return kFoundT4Options;
    case kTagT6Options:
      return kFoundT6Options;
  }
  return kFoundCount;
}

// The first entry of each tag in `found`, by index into the directory.
struct Entries {
  const Directory& directory;
  ByteOrder order;
  std::uint32_t index[kFoundCount];

  bool Has(int f) const { return index[f] != Directory::kNoEntry; }
  DirEntry Get(int f) const { return Has(f) ? directory.Entry(order, index[f]) : DirEntry{}; }
  std::uint64_t At(int f) const { return directory.EntryAt(index[f]); }
};

bool SingleShort(const DirEntry& e) { return e.type == kTypeShort && e.count == 1; }

// A value a page's image is judged by, one SHORT as TIFF 6.0 has it; one
// of another shape leaves the page alone, whatever libtiff makes of it.
// Values from 1 to `most` are those of a fax image whose bits FillOrder
// orders; an entry absent stands for 1.
Refusal Judge(const Entries& entries, int f, std::uint16_t tag, Refusal::Reason reason,
              std::uint32_t most) {
  if (!entries.Has(f)) return {};
  const DirEntry e = entries.Get(f);
  if (!SingleShort(e)) return {Refusal::kShape, RegionKind::kHeader, tag};
  const std::uint32_t value = e.value & 0xFFFF;
  if (value < 1 || value > most) return {reason, RegionKind::kHeader, value};
  return {};
}

// Why the page's data is no fax image whose bit order FillOrder governs,
// in the order the warnings take: tiles, the coding, FillOrder.
Refusal JudgeImage(const Entries& entries, const Page& page) {
  if (entries.Has(kFoundTileSize) || entries.Has(kFoundTileOffsets) ||
      entries.Has(kFoundTileByteCounts))
    return {Refusal::kTiled};
  for (const Refusal& r :
       {Judge(entries, kFoundCompression, kTagCompression, Refusal::kCompression,
              kCompressionCcittT6),
        Judge(entries, kFoundBitsPerSample, kTagBitsPerSample, Refusal::kBitsPerSample, 1),
        Judge(entries, kFoundSamplesPerPixel, kTagSamplesPerPixel, Refusal::kSamplesPerPixel, 1)})
    if (r.reason != Refusal::kNone) return r;
  if (page.fillOrder.tag != 0 && !SingleShort(page.fillOrder))
    return {Refusal::kShape, RegionKind::kHeader, kTagFillOrder};
  // All four bytes of the field count: 01 00 01 00 is no FillOrder of 1.
  if (page.fillOrder.value != 1 && page.fillOrder.value != 2) return {Refusal::kFillOrder};
  return {};
}

}  // namespace

PageTable::~PageTable() { std::free(pages_); }

void PageTable::Add(const Directory& directory, ByteOrder order) {
  Entries entries{directory, order, {}};
  for (std::uint32_t& i : entries.index) i = Directory::kNoEntry;
  for (std::uint32_t i = 0; i < directory.entriesWhole; ++i) {
    const int f = FoundOf(directory.Tag(order, i));
    if (f != kFoundCount && !entries.Has(f)) entries.index[f] = i;
  }
  ReserveTable(&pages_, &room_, count_ + 1);
  Page& page = pages_[count_++];
  page = Page{};
  page.directory = static_cast<std::uint32_t>(directory.offset);
  page.directoryCut = directory.entriesWhole < directory.entryCount;
  page.fillOrder = entries.Get(kFoundFillOrder);
  if (entries.Has(kFoundFillOrder)) page.fillOrderAt = entries.At(kFoundFillOrder);
  page.pageNumber = entries.Get(kFoundPageNumber);
  if (page.pageNumber.type == kTypeShort && page.pageNumber.count == 2)
    page.pageNumberAt = entries.At(kFoundPageNumber);
  page.refusal = JudgeImage(entries, page);
  // libtiff takes a tiled page's data from the same field whichever of
  // the two tags names it.
  const bool tiles = page.Tiled() && entries.Has(kFoundTileOffsets);
  page.offsets = entries.Get(tiles ? kFoundTileOffsets : kFoundStripOffsets);
  page.counts =
      entries.Get(page.Tiled() && entries.Has(kFoundTileByteCounts) ? kFoundTileByteCounts
                                                                    : kFoundStripByteCounts);
  const DirEntry compression = entries.Get(kFoundCompression);
  page.coding.compression = compression.tag != 0 ? compression.value & 0xFFFF : 1;
  const int options =
      page.coding.compression == kCompressionCcittT6 ? kFoundT6Options : kFoundT4Options;
  page.coding.options = entries.Get(options).value;
  const DirEntry width = entries.Get(kFoundImageWidth);
  page.coding.width = width.type == kTypeShort ? width.value & 0xFFFF : width.value;
}
