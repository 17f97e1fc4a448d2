/*
 * Works out a page's bit order by reading the first rows of its strip in both orders through
 * ReadRows and comparing the two outcomes. Enough bounds both reads at the row that holds the
 * kTellingBytesRead-th byte differing from its mirror. Decodes then asks that the rows read in the
 * winning order hold at least kTellingBytesNeeded such bytes.
 */
#include "stripflip/fillorder.h"

#include <algorithm>
#include <cstdint>

#include "stripflip/mirror.h"

namespace {

bool Tells(std::uint8_t byte) { return kMirrored[byte] != byte; }

// The bytes up to the kTellingBytesRead-th that tells; when fewer tell,
// the rows are read to the end.
std::size_t Enough(std::span<const std::uint8_t> bytes) {
  std::size_t telling = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (Tells(bytes[i]) && ++telling == kTellingBytesRead) return i + 1;
  return SIZE_MAX;
}

// Whether rows were read in this order, over enough bytes that tell.
bool Decodes(const RowsRead& read, std::span<const std::uint8_t> bytes) {
  return read.outcome == RowsRead::kRows &&
         static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.begin() + read.bytes,
                                                Tells)) >= kTellingBytesNeeded;
}

}  // namespace

DataOrder DataFillOrder(std::span<const std::uint8_t> strip, const FaxCoding& coding) {
  // Cutting the span first keeps both reads, and the count of telling bytes, within
  // kFillOrderCheckBytes.
  strip = strip.first(std::min(strip.size(), kFillOrderCheckBytes));
  const std::size_t enough = Enough(strip);
  DataOrder order;
  order.msbFirst = ReadRows(strip, coding, BitOrder::kMsbFirst, enough);
  order.lsbFirst = ReadRows(strip, coding, BitOrder::kLsbFirst, enough);
  const RowsRead::Outcome msb = order.msbFirst.outcome;
  const RowsRead::Outcome lsb = order.lsbFirst.outcome;
  if (msb == RowsRead::kUnsupported) {
    order.reason = DataOrder::kUnsupported;
  } else if (msb == RowsRead::kRows && lsb == RowsRead::kRows) {
    order.reason = DataOrder::kBothDecode;
  } else if (msb == RowsRead::kInvalid && lsb == RowsRead::kInvalid) {
    order.reason = DataOrder::kNeitherDecodes;
  } else if (lsb == RowsRead::kInvalid && Decodes(order.msbFirst, strip)) {
    order.fillOrder = 1;
    order.reason = DataOrder::kDecodes;
  } else if (msb == RowsRead::kInvalid && Decodes(order.lsbFirst, strip)) {
    order.fillOrder = 2;
    order.reason = DataOrder::kDecodes;
  } else {
    order.reason = DataOrder::kTooLittle;
  }
  return order;
}
