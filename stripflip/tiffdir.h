// One TIFF image file directory at a time: the FillOrder switch and the
// strip mirror of the first pass, the PageNumber rewrite of the second.
#ifndef STRIPFLIP_TIFFDIR_H
#define STRIPFLIP_TIFFDIR_H

#include <array>
#include <cstdint>

#include "platform/files.h"

// The file's values are little-endian whatever the host is: they are
// taken from and put into the file's bytes one byte at a time.
inline std::uint32_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return GetLE16(p) | GetLE16(p + 2) << 16;
}
inline void PutLE16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  PutLE16(p, v & 0xFFFF);
  PutLE16(p + 2, v >> 16);
}

// One 12-byte directory entry, its fields taken from the file's bytes.
struct TDirEntry {
  std::uint16_t Tag;
  std::uint16_t FieldType;
  std::int32_t Count;
  std::int32_t Value;  // the value itself when it fits, else its offset
};
inline constexpr std::uint32_t kEntrySize = 12;
TDirEntry DecodeEntry(const std::uint8_t* bytes);
void EncodeEntry(const TDirEntry& entry, std::uint8_t* bytes);

inline constexpr std::uint16_t kTagFillOrder = 266;
inline constexpr std::uint16_t kTagStripOffsets = 273;
inline constexpr std::uint16_t kTagStripByteCounts = 279;
inline constexpr std::uint16_t kTagPageNumber = 297;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;

// Strips are mirrored through one buffer of this size.
inline constexpr std::int64_t kChunkSize = 8192;

// Each byte value with its eight bits in mirrored order: bit 7 and bit 0
// exchanged, 6 and 1, 5 and 2, 4 and 3.
constexpr std::array<std::uint8_t, 256> MakeReverse() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (1 << bit)) r |= 0x80 >> bit;
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}
inline constexpr std::array<std::uint8_t, 256> Reverse = MakeReverse();

// Replaces each of the n bytes at p by its mirror: sixteen bytes at a
// time, the last n mod 16 through Reverse.
void MirrorBytes(std::uint8_t* p, std::uint32_t n);

// Starts a pass over the directory chain. In a sound file no two
// directories, strip arrays or strips overlap, so the bytes each kind
// takes up add up to no more than the file's size. A pass keeps those
// sums and declines what would take one past it: a crafted file whose
// pages all name the same large regions would otherwise cost the file's
// size squared or cubed in reads and writes. Reads the file's size.
void BeginPass(FileHandle f);

// What became of the directory at the file position.
enum class DirResult {
  kHandled,   // read (whole or in part) and acted on
  kNone,      // not even its entry count lies whole in the file
  kOverlaps,  // overlaps the directories before it; nothing done
};

// Handles the directory at the file position: mirrors every strip in
// place when the values are usable, then switches every FillOrder entry
// between 1 and 2, so that a run cut short never leaves FillOrder
// describing bits not yet mirrored. Prints what it found. Reads the entry
// count, the entries and the next-directory offset in one read (two for
// a directory of more than 40 entries); returns with the position after
// the entries read whole.
DirResult ProcessFileDir(FileHandle f);

// Writes L (total pages in the upper 16 bits, 0-based index in the lower)
// into every PageNumber entry of two SHORTs of the directory at the file
// position, reading it as ProcessFileDir does.
DirResult SetPageNumber(FileHandle f, std::int32_t L);

// The next-directory offset read with the last directory; false when the
// file ended before it.
bool NextDirOffset(std::int32_t* offset);

// Mirrors one chunk of at most kChunkSize bytes at *Pos and advances *Pos
// and *Count past it. Only the bytes the read delivers are written back,
// right after they are read; when the file ends inside the chunk, *Count
// becomes 0.
void ReverseAt(FileHandle f, std::int64_t* Pos, std::int64_t* Count);

#endif
