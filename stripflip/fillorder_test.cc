#include "stripflip/fillorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stripflip/mirror.h"

namespace {

std::vector<std::uint8_t> Mirror(std::vector<std::uint8_t> bytes) {
  for (std::uint8_t& b : bytes) b = kMirrored[b];
  return bytes;
}

std::vector<std::uint8_t> Repeat(const std::vector<std::uint8_t>& part, std::size_t times) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Group 3 rows of 1728 white pixels, an EOL before each, with fill bits
// that end each EOL on a byte boundary, as Ghostscript and tiffcp write
// them: 0x00 0x01, then 010011011 00110101 and seven zeros.
const std::vector<std::uint8_t> kWhiteRowG3 = {0x00, 0x01, 0x4D, 0x9A, 0x80};
const FaxCoding kG3{kCompressionCcittT4, kT4FillBits, 1728};
const FaxCoding kG4{kCompressionCcittT6, 0, 1728};

struct Expected {
  std::uint32_t fillOrder;
  DataOrder::Reason reason;
};

// The check of `bytes` names `expected`, and of the bytes mirrored the
// other order, for the same reason.
void Expect(const std::vector<std::uint8_t>& bytes, const FaxCoding& coding, Expected expected) {
  const DataOrder order = DataFillOrder(bytes, coding);
  EXPECT_EQ(expected.fillOrder, order.fillOrder);
  EXPECT_EQ(expected.reason, order.reason);
  const DataOrder mirrored = DataFillOrder(Mirror(bytes), coding);
  EXPECT_EQ(expected.fillOrder == 0 ? 0 : 3 - expected.fillOrder, mirrored.fillOrder);
  EXPECT_EQ(expected.reason, mirrored.reason);
  EXPECT_EQ(order.msbFirst.rows, mirrored.lsbFirst.rows);
  EXPECT_EQ(order.lsbFirst.rows, mirrored.msbFirst.rows);
}

TEST(DataFillOrder, NamesTheOrderInWhichTheRowsDecode) {
  // 20 rows hold 80 bytes that tell: the check stops at the row that
  // holds the 64th.
  Expect(Repeat(kWhiteRowG3, 20), kG3, {1, DataOrder::kDecodes});
  const DataOrder order = DataFillOrder(Repeat(kWhiteRowG3, 20), kG3);
  EXPECT_EQ(16u, order.msbFirst.rows);
  EXPECT_EQ(RowsRead::kInvalid, order.lsbFirst.outcome);
  EXPECT_EQ(0u, order.lsbFirst.rows);
}

// An order is named only when the rows read in it hold 32 bytes that
// tell the orders apart: 0xFF, a white row of Group 4, tells nothing.
TEST(DataFillOrder, WantsEnoughBytesThatTell) {
  Expect(Repeat(kWhiteRowG3, 7), kG3, {0, DataOrder::kTooLittle});  // 28 that tell
  Expect(Repeat(kWhiteRowG3, 8), kG3, {1, DataOrder::kDecodes});    // 32
  // A white page of Group 4: white rows, then EOFB, which alone tells.
  std::vector<std::uint8_t> white(200, 0xFF);
  const std::vector<std::uint8_t> eofb = {0x00, 0x10, 0x01};
  white.insert(white.end(), eofb.begin(), eofb.end());
  Expect(white, kG4, {0, DataOrder::kTooLittle});
  const DataOrder order = DataFillOrder(white, kG4);
  EXPECT_EQ(RowsRead::kRows, order.msbFirst.outcome);
  EXPECT_EQ(RowsRead::kInvalid, order.lsbFirst.outcome);
}

TEST(DataFillOrder, UnclearWhenBothOrNeitherDecode) {
  // White rows of Group 4 without EOFB read alike both ways.
  Expect(std::vector<std::uint8_t>(100, 0xFF), kG4, {0, DataOrder::kBothDecode});
  // Garbage: no EOL where Group 3 wants one, either way.
  Expect(Repeat({0x12, 0x34}, 100), kG3, {0, DataOrder::kNeitherDecodes});
  // Rows of another width.
  Expect(Repeat(kWhiteRowG3, 20), {kCompressionCcittT4, kT4FillBits, 1729},
         {0, DataOrder::kNeitherDecodes});
  // Too little to read a row.
  Expect({}, kG3, {0, DataOrder::kTooLittle});
  Expect({0x00, 0x01, 0x4D}, kG3, {0, DataOrder::kTooLittle});
  Expect(Repeat(kWhiteRowG3, 20), {1, 0, 1728}, {0, DataOrder::kUnsupported});
  Expect(Repeat(kWhiteRowG3, 20), {kCompressionCcittT4, kT4FillBits, 0},
         {0, DataOrder::kUnsupported});
}

// What lies past the rows the check needs, or past kFillOrderCheckBytes,
// is not read.
TEST(DataFillOrder, ReadsNoFurtherThanItNeeds) {
  std::vector<std::uint8_t> bytes = Repeat(kWhiteRowG3, 16);
  const std::vector<std::uint8_t> garbage(100, 0x12);
  bytes.insert(bytes.end(), garbage.begin(), garbage.end());
  Expect(bytes, kG3, {1, DataOrder::kDecodes});

  // Rows of Group 4 that tell nothing, to the end of what is read, then
  // rows that would tell.
  bytes.assign(kFillOrderCheckBytes, 0xFF);
  const std::vector<std::uint8_t> rows = Repeat({0x27, 0x37}, 100);  // horizontal modes
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  Expect(bytes, kG4, {0, DataOrder::kBothDecode});
  EXPECT_EQ(8 * kFillOrderCheckBytes, DataFillOrder(bytes, kG4).msbFirst.rows);
}

}  // namespace
