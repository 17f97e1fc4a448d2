// The bit mirror of fax bytes: bit 7 changes places with bit 0, bit 6
// with bit 1, and so on; mirroring twice gives the byte back.
#ifndef STRIPFLIP_MIRROR_H
#define STRIPFLIP_MIRROR_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/cpu.h"

constexpr std::array<std::uint8_t, 256> MakeMirrorTable() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (1 << bit)) r |= 0x80 >> bit;
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}
// Each byte value with its eight bits in mirrored order.
inline constexpr std::array<std::uint8_t, 256> kMirrored = MakeMirrorTable();

// Replaces each of the n bytes at p by its mirror.
using MirrorFunction = void (*)(std::uint8_t* p, std::size_t n);

// The ways of mirroring, each named by the vectors it needs: sixteen
// bytes at a time in plain vector arithmetic, which every processor runs
// (kNone); or two nibble lookups in one byte-shuffle instruction each,
// over 16 bytes (kSsse3) or 32 (kAvx2). Each takes what is left over
// through kMirrored. MirrorFor gives the way for a processor that runs
// `vectors`: AVX2's for kAvx2, SSSE3's for kSsse3, the plain one otherwise
// and on processors other than x86.
MirrorFunction MirrorFor(cpu::Vectors vectors);

// The ways this processor can run, whatever the build allows: plain
// first and the fastest last.
std::span<const cpu::Vectors> MirrorPaths();

// The way MirrorBytes takes: the widest cpu::Usable() allows, asked once,
// when the program starts.
cpu::Vectors MirrorPath();

// Mirrors the way MirrorPath() says.
void MirrorBytes(std::uint8_t* p, std::size_t n);

#endif
