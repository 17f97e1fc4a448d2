// The check of a fax page's bit order, and the row reader under it, on
// arbitrary bytes. A head of five bytes chooses the coding: Compression
// 2, 3 or 4 by the first (255: Compression 1, which the check does not
// read), T4Options or T6Options by the second, ImageWidth by the next two
// (little-endian); the fifth where the strip is cut for the last test.
// The rest is the strip. The seeds are first strips of real pages behind
// such a head.
//
// Always, whatever the bytes:
// - the check on the bytes mirrored gives the mirrored answer: FillOrder
//   1 and 2 change places, unclear stays unclear, for the same reason,
//   and what each order read is what the other read before;
// - an order the check names decodes, and the other does not;
// - the rows read never outnumber the bits (a row takes one at least);
// - the bytes' end never makes a reading invalid: rows read from the
//   first bytes alone are invalid only where the reading of them all is,
//   at the same row, and never outnumber its rows.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "stripflip/fillorder.h"
#include "stripflip/mirror.h"

namespace {

using fuzz::Check;

bool Same(const RowsRead& a, const RowsRead& b) {
  return a.outcome == b.outcome && a.rows == b.rows && a.bytes == b.bytes;
}

void CheckBounds(const RowsRead& read, std::size_t bytes) {
  Check(read.bytes <= bytes, "read past the bytes");
  Check(read.rows <= 8 * read.bytes, "more rows than bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const FaxCoding coding{data[0] == 255 ? 1u : 2u + data[0] % 3, data[1],
                         static_cast<std::uint32_t>(data[2] | data[3] << 8)};
  const std::span<const std::uint8_t> strip(data + 5, size - 5);
  std::vector<std::uint8_t> mirrored(strip.begin(), strip.end());
  for (std::uint8_t& b : mirrored) b = kMirrored[b];

  const DataOrder order = DataFillOrder(strip, coding);
  const DataOrder other = DataFillOrder(mirrored, coding);
  Check(other.fillOrder == (order.fillOrder == 0 ? 0 : 3 - order.fillOrder),
        "the bytes mirrored are not in the other order");
  Check(other.reason == order.reason, "the bytes mirrored are unclear for another reason");
  Check(Same(order.msbFirst, other.lsbFirst) && Same(order.lsbFirst, other.msbFirst),
        "an order reads the bytes mirrored otherwise than the other order reads them");
  if (order.fillOrder != 0) {
    const RowsRead& named = order.fillOrder == 1 ? order.msbFirst : order.lsbFirst;
    const RowsRead& unnamed = order.fillOrder == 1 ? order.lsbFirst : order.msbFirst;
    Check(named.outcome == RowsRead::kRows && unnamed.outcome == RowsRead::kInvalid,
          "an order named that does not decode, or beside one that does");
  }
  const std::size_t checked = std::min(strip.size(), kFillOrderCheckBytes);
  CheckBounds(order.msbFirst, checked);
  CheckBounds(order.lsbFirst, checked);

  // The whole strip, and its first bytes, as far as the head's last byte
  // says.
  const RowsRead whole = ReadRows(strip, coding, BitOrder::kMsbFirst);
  CheckBounds(whole, strip.size());
  Check(Same(whole, ReadRows(mirrored, coding, BitOrder::kLsbFirst)),
        "the whole strip mirrored reads otherwise in the other order");
  const std::size_t cut = data[4] * strip.size() / 256;
  const RowsRead first = ReadRows(strip.first(cut), coding, BitOrder::kMsbFirst);
  CheckBounds(first, cut);
  Check(first.rows <= whole.rows, "the first bytes read more rows than all of them");
  if (first.outcome == RowsRead::kInvalid)
    Check(whole.outcome == RowsRead::kInvalid && whole.rows == first.rows,
          "the end of the bytes made a reading invalid");
  return 0;
}
