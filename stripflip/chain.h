// The chain of TIFF directories, one a page, as the survey follows it
// before anything changes: where each directory lies, in chain order; the
// first bytes of each, kept for the first pass; the parts of the file the
// header and the directories take, held so that nothing the run changes
// is read again as something else; and why the chain ends where it does,
// which the run says once it has converted the pages.
#ifndef STRIPFLIP_CHAIN_H
#define STRIPFLIP_CHAIN_H

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/report.h"
#include "stripflip/directory.h"
#include "stripflip/regions.h"
#include "stripflip/tifffile.h"

// PageNumber carries at most this many pages; the chain ends there.
inline constexpr std::uint32_t kMaxDirectories = 65535;

// The directory offsets the survey has met, in order, so that a chain
// that loops back is caught before any directory is handled twice.
class VisitedOffsets {
 public:
  VisitedOffsets() { Clear(); }
  VisitedOffsets(const VisitedOffsets&) = delete;
  VisitedOffsets& operator=(const VisitedOffsets&) = delete;

  void Clear();
  // Records `offset` (at least 4). Returns false when it was recorded
  // before. Holds up to kMaxDirectories offsets.
  bool Mark(std::uint32_t offset);
  // The offsets recorded, in the order they were.
  std::span<const std::uint32_t> offsets() const { return {recorded_, count_}; }

 private:
  // Open addressing at most half full over the first 2^bits_ slots of the
  // table, doubled as the chain grows; 0 marks a free slot, since no
  // directory lies below offset 4. A short chain touches only a few
  // pages of it.
  static constexpr std::uint32_t kMaxBits = 17;
  static constexpr std::uint32_t kMinBits = 10;
  static_assert((1u << kMaxBits) >= 2u * kMaxDirectories);

  bool Insert(std::uint32_t offset);

  std::uint32_t bits_ = kMinBits;
  std::uint32_t table_[1u << kMaxBits];
  // The offsets in the order recorded, to fill a doubled table again.
  std::uint32_t recorded_[kMaxDirectories];
  std::uint32_t count_ = 0;
};

class Chain {
 public:
  // The directories whose first bytes the survey keeps for the first
  // pass: some 4 MiB at most.
  static constexpr std::uint32_t kKeptDirectories = 8192;

  // Written out, so that MakeOwned does not clear the visited offsets'
  // tables, 768 KiB, which a short chain barely touches.
  Chain() {}
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Measures the file and follows the chain from the header's link,
  // changing nothing: holds the header in `held`, and each directory with
  // its entries and its link, and keeps the first kDirectoryRead bytes of
  // the first kKeptDirectories. The chain ends at a link below 4 or cut
  // off by the end of the file, at a directory met before, or one that
  // overlaps the header or a directory held, or one of which not even the
  // entry count lies in the file, and after kMaxDirectories pages. False
  // when the file failed.
  bool Survey(TiffFile* file, RegionMap* held);

  // The pages found: the directories held, in chain order.
  std::uint32_t pages() const { return pages_; }
  std::uint32_t DirectoryOf(std::uint32_t page) const { return visited_.offsets()[page]; }
  // The first bytes of the page's directory as the survey read them, or
  // null when it kept none.
  const DirectoryHead* HeadOf(std::uint32_t page) const {
    return page < headCount_ ? &heads_[page] : nullptr;
  }

  // Says why the chain ended, on the console and on standard error, where
  // a link of 0 did not end it.
  void SayEnd(Reporter* reporter, std::string_view name) const;

 private:
  // Why the chain ends where it does.
  enum class End { kLink, kNoDirectory, kOverlaps, kLoop, kTooLong };
  // What the survey found at a link.
  enum class Found { kDirectory, kNone, kOverlaps, kFailed };

  bool FirstLink(TiffFile* file, bool* more);
  Found HoldDirectory(TiffFile* file, RegionMap* held, std::uint64_t offset);
  bool NextLink();

  VisitedOffsets visited_;
  std::uint32_t pages_ = 0;
  std::uint32_t offset_ = 0;  // the link followed last
  std::uint32_t link_ = 0;    // the link of the directory held last
  bool linkWhole_ = false;    // whether the file holds that link whole
  End end_ = End::kLink;
  RegionKind overlapped_ = RegionKind::kDirectory;

  // The first bytes of each directory held, in chain order, the first
  // headCount_ set, in a table that grows with the chain up to
  // kKeptDirectories. The first pass takes them rather than reading each
  // directory again: nothing the run writes before it can change them,
  // since no strip, no bytes between strips and no other page's FillOrder
  // entry lies in a directory held.
  std::uint32_t headCount_ = 0;
  std::uint32_t headRoom_ = 0;
  DirectoryHead* heads_ = nullptr;
  DirectoryHead beyond_;  // read past the table
};

#endif
