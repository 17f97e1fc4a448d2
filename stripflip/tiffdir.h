// One TIFF image file directory at a time: the FillOrder switch and the
// strip mirror of the first pass, the PageNumber rewrite of the second.
#ifndef STRIPFLIP_TIFFDIR_H
#define STRIPFLIP_TIFFDIR_H

#include <array>
#include <bit>
#include <cstdint>

#include "platform/files.h"

// One 12-byte directory entry, kept in memory in its file layout: the
// tool reads only little-endian files.
struct TDirEntry {
  std::uint16_t Tag;
  std::uint16_t FieldType;
  std::int32_t Count;
  std::int32_t Value;  // the value itself when it fits, else its offset
};
static_assert(sizeof(TDirEntry) == 12);
static_assert(std::endian::native == std::endian::little,
              "entries are read and written as their file bytes");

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

// Starts a pass over the directory chain. In a sound file no two
// directories, strip arrays or strips overlap, so the bytes each kind
// takes up add up to no more than the file's size. A pass keeps those
// sums and declines what would take one past it: a crafted file whose
// pages all name the same large regions would otherwise cost the file's
// size squared or cubed in reads and writes.
void BeginPass();

// Handles the directory at the file position: switches every FillOrder
// entry between 1 and 2, prints what it found and, when the values are
// usable, mirrors every strip in place. Returns with the position after
// the entries read (the next-directory offset of a whole directory).
// Returns false, having done nothing, for a directory that overlaps those
// before it; the chain ends there.
bool ProcessFileDir(FileHandle f);

// Mirrors one chunk of at most kChunkSize bytes at *Pos and advances *Pos
// and *Count past it. Only the bytes the read delivers are written back;
// when the file ends inside the chunk, *Count becomes 0.
void ReverseAt(FileHandle f, std::int64_t* Pos, std::int64_t* Count);

// Writes L (total pages in the upper 16 bits, 0-based index in the lower)
// into every PageNumber entry of the directory at the file position.
// Returns with the position as ProcessFileDir does, and false as it does.
bool SetPageNumber(FileHandle f, std::int32_t L);

#endif
