// The bit order of a fax page's data, read from the data itself rather
// than from its FillOrder entry: the first rows of the page's first strip
// are decoded both ways, most significant bit first as FillOrder 1 has
// it and least significant first as FillOrder 2 has it, and the data is
// in the order in which they decode to the page's width with valid codes,
// when they do not in the other.
#ifndef STRIPFLIP_FILLORDER_H
#define STRIPFLIP_FILLORDER_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripflip/faxrows.h"

// Only a byte that differs from its mirror reads differently in the two
// orders: 0x00, 0xFF and 14 other values tell nothing, and the white rows
// of Group 4 are all 0xFF. The check reads whole rows until they hold
// kTellingBytesRead bytes that tell, and no more than
// kFillOrderCheckBytes in all; it names an order only when the rows read
// in it hold kTellingBytesNeeded of them. On the pages of every producer
// the tests know, the wrong order fails within 10 bytes that tell, most
// often within 4, and Group 3's at its first EOL; random bytes read as
// Group 4 rows get past 32 bytes that tell once in some 10000 tries, and
// as Group 3 rows hardly ever past the first EOL. The right order is read
// some 64 to 200 bytes: white rows, a bit each in Group 4, cost little.
inline constexpr std::size_t kTellingBytesRead = 64;
inline constexpr std::size_t kTellingBytesNeeded = 32;
inline constexpr std::size_t kFillOrderCheckBytes = 4096;

struct DataOrder {
  // Why the order is what it is, or why it is unclear.
  enum Reason : std::uint8_t {
    kDecodes,         // the rows decode in this order, and do not in the other
    kBothDecode,      // the rows decode both ways, as Group 4's white rows do
    kNeitherDecodes,  // damaged data, or a coding the check does not follow
    kTooLittle,       // too few bytes tell the orders apart (a white page, a
                      // strip of a row), or no whole row could be read
    kUnsupported,     // not CCITT coding, or a width of 0 or beyond 65535
  };
  std::uint32_t fillOrder = 0;  // 1 or 2, the FillOrder the data is in; 0 when unclear
  Reason reason = kUnsupported;
  RowsRead msbFirst;  // the rows as FillOrder 1 reads them
  RowsRead lsbFirst;  // and as FillOrder 2 does
};

// The order of the data of a page coded as `coding`, from the first
// bytes of its first strip: `strip` may hold more, or the whole strip;
// the check reads at most kFillOrderCheckBytes. Pure: no allocation, no
// system call, nothing kept between calls.
DataOrder DataFillOrder(std::span<const std::uint8_t> strip, const FaxCoding& coding);

#endif
