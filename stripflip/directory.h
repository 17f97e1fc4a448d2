// A TIFF directory (image file directory, one a page) as the file holds
// it: its entry count, its entries and the link to the next directory, as
// far as the file goes. It is read in two steps: its first bytes, which
// say how far it reaches, and then, once the survey has found room for
// it, the rest.
#ifndef STRIPFLIP_DIRECTORY_H
#define STRIPFLIP_DIRECTORY_H

#include <cstddef>
#include <cstdint>

#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

// One read of this many bytes takes in a fax page's directory whole, up
// to 42 entries with its link; a larger one takes a second.
inline constexpr std::size_t kDirectoryRead = 512;

struct Directory {
  static constexpr std::uint32_t kMaxEntries = 65535;
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

  // Written out, so that MakeOwned does not clear the bytes, 768 KiB, of
  // which a fax page's directory fills a few hundred.
  Directory() {}

  // Reads the first kDirectoryRead bytes of the directory at `offset`, as
  // far as the file goes. False when the read failed.
  bool ReadHead(TiffFile* file, std::uint64_t offset);
  // Whether the bytes read hold its entry count; then End() is one past
  // its link, as the count says, wherever the file ends.
  bool HasCount() const { return got >= 2; }
  std::uint64_t End() const { return offset + 2 + std::uint64_t{kEntrySize} * entryCount + 4; }
  // Reads the rest of its entries and its link, as far as the file goes.
  // False when the read failed.
  bool ReadRest(TiffFile* file);

  // Whether the file holds its link whole, and the link.
  bool LinkWhole() const { return got >= End() - offset; }
  std::uint32_t Link(ByteOrder order) const { return Get32(order, bytes + (End() - 4 - offset)); }

  DirEntry Entry(ByteOrder order, std::uint32_t i) const {
    return DecodeEntry(order, bytes + 2 + kEntrySize * i);
  }
  // The tag of entry i alone: cheaper than the whole entry, where most
  // entries are passed over.
  std::uint16_t Tag(ByteOrder order, std::uint32_t i) const {
    return static_cast<std::uint16_t>(Get16(order, bytes + 2 + kEntrySize * i));
  }
  // Where entry i lies in the file.
  std::uint64_t EntryAt(std::uint32_t i) const {
    return offset + 2 + std::uint64_t{kEntrySize} * i;
  }

  std::uint64_t offset = 0;
  std::size_t got = 0;             // bytes read, from offset on
  std::uint32_t entryCount = 0;    // as the directory says
  std::uint32_t entriesWhole = 0;  // entries that were read whole
  std::uint8_t bytes[2 + kMaxEntries * kEntrySize + 4];
};

#endif
