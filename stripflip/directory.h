// A TIFF directory (image file directory, one a page) as the file holds
// it: its entry count, its entries and the link to the next directory, as
// far as the file goes; and its entries written back one at a time.
#ifndef STRIPFLIP_DIRECTORY_H
#define STRIPFLIP_DIRECTORY_H

#include <cstddef>
#include <cstdint>

#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

// One read of this many bytes takes in a fax page's directory whole, up
// to 42 entries with its link; a larger one takes a second.
inline constexpr std::size_t kDirectoryRead = 512;

// The first kDirectoryRead bytes of the directory at `offset`, as far as
// the file goes, as the survey read them.
struct DirectoryHead {
  std::uint64_t offset;
  std::size_t got;  // bytes read
  std::uint8_t bytes[kDirectoryRead];
};

struct Directory {
  static constexpr std::uint32_t kMaxEntries = 65535;

  // Written out, so that MakeOwned does not clear the bytes, 768 KiB, of
  // which a fax page's directory fills a few hundred.
  Directory() {}

  // Reads the directory at `offset`, as far as the file goes, taking its
  // first bytes from `head` where the survey kept them and the rest, if
  // any, in one read. The survey found the directory there: when not even
  // its entry count is there now, another program cut the file. False
  // when the file failed or was cut.
  bool Read(TiffFile* file, std::uint64_t offset, const DirectoryHead* head = nullptr);

  DirEntry Entry(ByteOrder order, std::uint32_t i) const {
    return DecodeEntry(order, bytes + 2 + kEntrySize * i);
  }
  // The tag of entry i alone: cheaper than the whole entry, where most
  // entries are passed over.
  std::uint16_t Tag(ByteOrder order, std::uint32_t i) const {
    return static_cast<std::uint16_t>(Get16(order, bytes + 2 + kEntrySize * i));
  }
  // Writes entry i back to the file, as `entry` says. False when the write
  // failed or the file changed size.
  bool WriteEntry(TiffFile* file, std::uint32_t i, const DirEntry& entry);

  std::uint64_t entriesAt = 0;     // file offset of the first entry
  std::uint32_t entryCount = 0;    // as the directory says
  std::uint32_t entriesWhole = 0;  // entries that were read whole
  std::uint8_t bytes[2 + kMaxEntries * kEntrySize + 4];
};

#endif
