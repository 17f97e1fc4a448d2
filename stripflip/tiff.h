// The part of TIFF 6.0 that stripflip reads and writes: the header, the
// directory entry, and the tags of a fax page that it acts on, in either
// byte order.
#ifndef STRIPFLIP_TIFF_H
#define STRIPFLIP_TIFF_H

#include <cstdint>

// The order of the bytes of the file's 16- and 32-bit values, as its
// header says: "II" little-endian, "MM" big-endian. Values are taken from
// and put into the file's bytes one byte at a time, whatever the host is.
enum class ByteOrder : std::uint8_t { kLittleEndian, kBigEndian };

inline std::uint32_t Get16(ByteOrder order, const std::uint8_t* p) {
  return order == ByteOrder::kLittleEndian ? static_cast<std::uint32_t>(p[0] | p[1] << 8)
                                           : static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t Get32(ByteOrder order, const std::uint8_t* p) {
  return order == ByteOrder::kLittleEndian ? Get16(order, p) | Get16(order, p + 2) << 16
                                           : Get16(order, p) << 16 | Get16(order, p + 2);
}
inline void Put16(ByteOrder order, std::uint8_t* p, std::uint32_t v) {
  const int low = order == ByteOrder::kLittleEndian ? 0 : 1;
  p[low] = static_cast<std::uint8_t>(v);
  p[1 - low] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(ByteOrder order, std::uint8_t* p, std::uint32_t v) {
  const int low = order == ByteOrder::kLittleEndian ? 0 : 2;
  Put16(order, p + low, v & 0xFFFF);
  Put16(order, p + 2 - low, v >> 16);
}

// What the first four bytes of a file make of it: TIFF in either order,
// BigTIFF (version 43, 64-bit offsets), or neither.
enum class HeaderKind { kTiff, kBigTiff, kOther };
HeaderKind ReadHeader(const std::uint8_t* bytes, ByteOrder* order);

// The header: byte order, 42, and the link to the first directory, which
// stands at kFirstLinkAt.
inline constexpr std::uint64_t kHeaderSize = 8;
inline constexpr std::uint64_t kFirstLinkAt = 4;

// One 12-byte directory entry, its fields taken from the file's bytes.
// Count and value are read signed, as the console lines show them. The
// value field holds the value itself when it fits, else its offset; it is
// read so that its first value lies in the lowest bits whatever the
// file's order: a SHORT's in bits 0 to 15, a second SHORT's in bits 16 to
// 31, as a little-endian file holds them. The code that acts on the
// values is then the same for both orders, and each of the field's four
// bytes still counts.
struct DirEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::int32_t count;
  std::int32_t value;
};
inline constexpr std::uint32_t kEntrySize = 12;
DirEntry DecodeEntry(ByteOrder order, const std::uint8_t* bytes);
void EncodeEntry(ByteOrder order, const DirEntry& entry, std::uint8_t* bytes);

inline constexpr std::uint16_t kTagFillOrder = 266;
inline constexpr std::uint16_t kTagStripOffsets = 273;
inline constexpr std::uint16_t kTagStripByteCounts = 279;
inline constexpr std::uint16_t kTagPageNumber = 297;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;

#endif
