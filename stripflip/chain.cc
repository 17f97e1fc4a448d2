#include "stripflip/chain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stripflip/memory.h"

bool VisitedOffsets::Insert(std::uint32_t offset) {
  const std::uint32_t mask = (1u << bits_) - 1;
  std::uint32_t i = (offset * 2654435761u) >> (32 - bits_);  // Fibonacci hashing
  for (;;) {
    if (table_[i] == offset) return false;
    if (table_[i] == 0) {
      table_[i] = offset;
      return true;
    }
    i = (i + 1) & mask;
  }
}

void VisitedOffsets::Clear() {
  bits_ = kMinBits;
  std::memset(table_, 0, sizeof table_[0] << bits_);
  count_ = 0;
}

bool VisitedOffsets::Mark(std::uint32_t offset) {
  if (2 * (count_ + 1) > (1u << bits_)) {
    ++bits_;
    std::memset(table_, 0, sizeof table_[0] << bits_);
    for (std::uint32_t i = 0; i < count_; ++i) Insert(recorded_[i]);
  }
  if (!Insert(offset)) return false;
  recorded_[count_++] = offset;
  return true;
}

Chain::~Chain() { std::free(heads_); }

// Reads the first link of the chain into offset_; *more is false when the
// chain is empty: an offset below 4, or a file that ends inside it.
bool Chain::FirstLink(TiffFile* file, bool* more) {
  std::uint8_t link[4];
  std::size_t got = 0;
  if (!file->Read(kFirstLinkAt, link, sizeof link, &got)) return false;
  offset_ = Get32(file->order(), link);
  *more = got == sizeof link && offset_ >= 4;
  return true;
}

// Holds the directory at `offset`, its entries and its link, unless it
// overlaps the header or a directory held before (overlapped_ says which).
// Reads its first kDirectoryRead bytes, keeping them while the table has
// room, and the link too when it lies beyond them.
Chain::Found Chain::HoldDirectory(TiffFile* file, RegionMap* held, std::uint64_t offset) {
  linkWhole_ = false;
  DirectoryHead* head = &beyond_;
  if (headCount_ < kKeptDirectories) {
    ReserveTable(&heads_, &headRoom_, headCount_ + 1);
    head = &heads_[headCount_];
  }
  const ByteOrder order = file->order();
  std::size_t got = 0;
  if (!file->Read(offset, head->bytes, kDirectoryRead, &got)) return Found::kFailed;
  if (got < 2) return Found::kNone;
  const std::uint64_t linkAt = offset + 2 + kEntrySize * Get16(order, head->bytes);
  const std::uint64_t end = std::min(linkAt + 4, file->size());
  if (held->Overlaps(offset, end, &overlapped_)) return Found::kOverlaps;
  held->Hold(offset, end, RegionKind::kDirectory);
  head->offset = offset;
  head->got = got;
  if (head != &beyond_) ++headCount_;
  if (linkAt + 4 <= offset + got) {
    link_ = Get32(order, head->bytes + (linkAt - offset));
    linkWhole_ = true;
  } else if (linkAt + 4 <= file->size()) {
    std::uint8_t link[4];
    if (!file->Read(linkAt, link, sizeof link, &got)) return Found::kFailed;
    link_ = Get32(order, link);
    linkWhole_ = got == sizeof link;
  }
  return Found::kDirectory;
}

// Follows the link of the directory held last. False at the end of the
// chain: an offset below 4, or a file that ends inside the link.
bool Chain::NextLink() {
  if (!linkWhole_) return false;
  offset_ = link_;
  return offset_ >= 4;
}

bool Chain::Survey(TiffFile* file, RegionMap* held) {
  visited_.Clear();
  pages_ = 0;
  headCount_ = 0;
  end_ = End::kLink;
  if (!file->Measure()) return false;
  held->Hold(0, std::min(kHeaderSize, file->size()), RegionKind::kHeader);
  bool more = false;
  if (!FirstLink(file, &more)) return false;
  for (; more; more = NextLink()) {
    if (pages_ == kMaxDirectories) {
      end_ = End::kTooLong;
      return true;
    }
    // A chain whose directories overlap is followed no further: each would
    // be read again and again, and what one page changes another reads.
    if (!visited_.Mark(offset_)) {
      end_ = End::kLoop;
      return true;
    }
    switch (HoldDirectory(file, held, offset_)) {
      case Found::kFailed:
        return false;
      case Found::kNone:
        end_ = End::kNoDirectory;
        return true;
      case Found::kOverlaps:
        end_ = End::kOverlaps;
        return true;
      case Found::kDirectory:
        ++pages_;
    }
  }
  return true;
}

void Chain::SayEnd(Reporter* reporter, std::string_view name) const {
  LineText line;
  switch (end_) {
    case End::kLink:
      return;
    case End::kNoDirectory:
      line.Add("no directory at offset ").AddNumber(offset_).Add(" - the chain ends here");
      break;
    case End::kOverlaps:
      line.Add(overlapped_ == RegionKind::kDirectory ? "directories overlap"
                                                     : "a directory overlaps the header");
      line.Add(" - the chain ends here");
      break;
    case End::kLoop:
      line.Add("the directory chain loops back to offset ").AddNumber(offset_);
      break;
    case End::kTooLong:
      line.Add("the directory chain ends after ").AddNumber(pages_).Add(" pages");
      break;
  }
  reporter->SayWarning(name, line.view());
}
