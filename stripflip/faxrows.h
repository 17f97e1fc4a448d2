// The rows of a fax strip as ITU-T T.4 and T.6 code them, read from the
// strip's first bytes in either bit order: how many decode to the page's
// width with valid codes before the bytes end, an end of block comes, or
// a code does not decode. Nothing is kept of the pixels; the reading
// only tells whether the bits make rows.
//
// Group 3 rows each follow an EOL, the first row too, as T.4 has it and
// every producer the tests know writes them; fill zeros before an EOL
// are taken whether T4Options asks for them or not, as T.4 allows them
// there, and the EOL is not held to a byte boundary. Uncompressed mode
// does not decode here, whatever the options allow: no producer the
// tests know writes it. A two-dimensional code is held to what T.4's
// coding procedure gives: a1 right of a0, b2 before the row's end in pass
// mode.
#ifndef STRIPFLIP_FAXROWS_H
#define STRIPFLIP_FAXROWS_H

#include <cstddef>
#include <cstdint>
#include <span>

// The Compression values of TIFF 6.0 whose bit stream FillOrder orders.
inline constexpr std::uint32_t kCompressionCcittRle = 2;  // modified Huffman, rows byte-aligned
inline constexpr std::uint32_t kCompressionCcittT4 = 3;   // Group 3, with EOLs
inline constexpr std::uint32_t kCompressionCcittT6 = 4;   // Group 4

// T4Options bits: rows may be two-dimensional, each EOL then followed by
// a bit that tells which; uncompressed mode may be used; fill bits end
// each EOL on a byte boundary. T6Options has only the second.
inline constexpr std::uint32_t kT4TwoDimensional = 1;
inline constexpr std::uint32_t kT4Uncompressed = 2;
inline constexpr std::uint32_t kT4FillBits = 4;

// How a page's image is coded, as its directory says.
struct FaxCoding {
  std::uint32_t compression = 0;  // Compression
  std::uint32_t options = 0;      // T4Options for Group 3, T6Options for Group 4
  std::uint32_t width = 0;        // ImageWidth
};

// The two orders of the bits in a byte, by the FillOrder values that
// name them.
enum class BitOrder : std::uint8_t {
  kMsbFirst = 1,  // the most significant bit is the first of the stream
  kLsbFirst = 2,
};

// What the rows came to, read in one order.
struct RowsRead {
  enum Outcome : std::uint8_t {
    kRows,         // one row or more decode, and nothing read fails
    kInvalid,      // a code no table holds, one the check does not decode
                   // (uncompressed mode), or a row of another width
    kTooShort,     // the bytes end, or the block does, before a whole row
    kUnsupported,  // a compression other than the three, or a width of 0
                   // or beyond 65535
  };
  Outcome outcome = kUnsupported;
  std::uint32_t rows = 0;  // whole rows, of the page's width, before the reading stopped
  std::size_t bytes = 0;   // the bytes of which it read a bit or more
};

// Reads rows from `bytes`, the first bytes of a strip, taking each byte
// in `order`, until a code does not decode, the bytes end (a code cut
// off by their end counts as the end, not as invalid), an end of block
// comes (two EOLs with no row between: RTC, EOFB), a row holds more than
// 4096 colour changes, or a whole row has been read once rows have taken
// bits from `enough` bytes. The same reading for both orders: only the
// way a byte is taken differs, so that mirrored bytes read in one order
// give what the bytes give in the other. No allocation, no system call;
// the work grows with the bytes alone, and some 16 KiB of stack hold the
// row above and the row being read.
RowsRead ReadRows(std::span<const std::uint8_t> bytes, const FaxCoding& coding, BitOrder order,
                  std::size_t enough = SIZE_MAX);

#endif
