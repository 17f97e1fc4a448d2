// The part of TIFF 6.0 that stripflip reads and writes: the header, the
// directory entry, and the tags of a fax page that it acts on.
#ifndef STRIPFLIP_TIFF_H
#define STRIPFLIP_TIFF_H

#include <cstdint>

// The file's values are little-endian whatever the host is: they are
// taken from and put into the file's bytes one byte at a time.
inline std::uint32_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
inline std::uint32_t GetLE32(const std::uint8_t* p) { return GetLE16(p) | GetLE16(p + 2) << 16; }
inline void PutLE16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  PutLE16(p, v & 0xFFFF);
  PutLE16(p + 2, v >> 16);
}

// "II" followed by 42: the first four bytes of a little-endian TIFF file.
inline constexpr std::uint32_t kLittleEndianHeader = 0x002A4949;
// Where the link to the first directory stands.
inline constexpr std::uint64_t kFirstLinkAt = 4;

// One 12-byte directory entry, its fields taken from the file's bytes.
// Count and value are read signed, as the console lines show them.
struct DirEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::int32_t count;
  std::int32_t value;  // the value itself when it fits, else its offset
};
inline constexpr std::uint32_t kEntrySize = 12;
DirEntry DecodeEntry(const std::uint8_t* bytes);
void EncodeEntry(const DirEntry& entry, std::uint8_t* bytes);

inline constexpr std::uint16_t kTagFillOrder = 266;
inline constexpr std::uint16_t kTagStripOffsets = 273;
inline constexpr std::uint16_t kTagStripByteCounts = 279;
inline constexpr std::uint16_t kTagPageNumber = 297;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;

#endif
