#include "stripflip/faxrows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stripflip/mirror.h"

namespace {

// The code words the cases are made of, as ITU-T T.4 spells them.
const std::string kEol = "000000000001 ";
const std::string kW0 = "00110101 ", kW1 = "000111 ", kW2 = "0111 ", kW3 = "1000 ", kW4 = "1011 ",
                  kW5 = "1100 ";
const std::string kW8 = "10011 ", kW16 = "101010 ", kW64 = "11011 ", kW128 = "10010 ";
const std::string kW1728 = "010011011 ", kW1792 = "00000001000 ", kW2560 = "000000011111 ";
const std::string kB0 = "0000110111 ", kB1 = "010 ", kB2 = "11 ", kB3 = "10 ", kB4 = "011 ";
const std::string kB5 = "0011 ", kB6 = "0010 ";
const std::string kB8 = "000101 ", kB64 = "0000001111 ", kB192 = "000011001001 ";
const std::string kPass = "0001 ", kHorizontal = "001 ", kV0 = "1 ";
const std::string kVR1 = "011 ", kVR2 = "000011 ", kVR3 = "0000011 ";
const std::string kVL1 = "010 ", kVL2 = "000010 ", kVL3 = "0000010 ";
const std::string kWhiteRow = kW1728 + kW0;  // 1728 white pixels

// Bits written as '0' and '1', spaces between for the eye, packed first
// bit first into bytes; the last byte is filled with zeros.
std::vector<std::uint8_t> Pack(const std::string& bits) {
  std::vector<std::uint8_t> bytes;
  int n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= static_cast<std::uint8_t>(0x80 >> n % 8);
    ++n;
  }
  return bytes;
}

std::vector<std::uint8_t> Mirror(std::vector<std::uint8_t> bytes) {
  for (std::uint8_t& b : bytes) b = kMirrored[b];
  return bytes;
}

constexpr std::uint32_t kRle = kCompressionCcittRle, kT4 = kCompressionCcittT4,
                        kT6 = kCompressionCcittT6;
constexpr RowsRead::Outcome kRows = RowsRead::kRows, kInvalid = RowsRead::kInvalid,
                            kTooShort = RowsRead::kTooShort;

struct Case {
  const char* what;
  FaxCoding coding;
  std::string bits;
  RowsRead::Outcome outcome;
  std::uint32_t rows;
};

// Each case as written, most significant bit first, and mirrored, least
// significant first: the same rows either way.
void Expect(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::vector<std::uint8_t> bytes = Pack(c.bits);
  const RowsRead msb = ReadRows(bytes, c.coding, BitOrder::kMsbFirst);
  EXPECT_EQ(c.outcome, msb.outcome);
  EXPECT_EQ(c.rows, msb.rows);
  const RowsRead lsb = ReadRows(Mirror(bytes), c.coding, BitOrder::kLsbFirst);
  EXPECT_EQ(c.outcome, lsb.outcome);
  EXPECT_EQ(c.rows, lsb.rows);
  EXPECT_EQ(msb.bytes, lsb.bytes);
}

// Compression 2: rows of runs, white first, each row from a byte
// boundary, no EOL.
TEST(FaxRows, ModifiedHuffmanRows) {
  for (const Case& c : {
           Case{"white rows", {kRle, 0, 1728}, kWhiteRow + "0000000" + kWhiteRow, kRows, 2},
           Case{"a black row; what fills the byte is skipped",
                {kRle, 0, 8},
                kW0 + kB8 + "11" + kW0 + kB8,
                kRows,
                2},
           Case{"runs of one at both edges", {kRle, 0, 10}, kW0 + kB1 + kW8 + kB1, kRows, 1},
           Case{"make-up codes", {kRle, 0, 200}, kW128 + kW2 + kB64 + kB6, kRows, 1},
           Case{"extended make-up codes, from 1792",
                {kRle, 0, 2000},
                kW1792 + kW8 + kB192 + kB8,
                kRows,
                1},
           Case{"runs beyond 2560 in several make-up codes",
                {kRle, 0, 5200},
                kW2560 + kW2560 + kW64 + kW16,
                kRows,
                1},
           Case{"a row wider than the page", {kRle, 0, 1727}, kWhiteRow, kInvalid, 0},
           Case{"a row narrower than the page",
                {kRle, 0, 1729},
                kWhiteRow + "0000000" + kWhiteRow,
                kInvalid,
                0},
           Case{
               "an EOL, which this coding has not", {kRle, 0, 1728}, kEol + kWhiteRow, kInvalid, 0},
           Case{"bytes that end inside a code", {kRle, 0, 1728}, kW1728 + "0011010", kTooShort, 0},
           Case{"no bytes", {kRle, 0, 1728}, "", kTooShort, 0},
       })
    Expect(c);
}

// Group 3: each row after an EOL, with fill zeros before it or not; six
// EOLs (RTC) end the block. With two-dimensional coding, a bit after each
// EOL: 1 for a row of runs, 0 for a row coded against the row above.
TEST(FaxRows, Group3Rows) {
  const std::string rtc = kEol + kEol + kEol + kEol + kEol + kEol;
  const std::string rtc2d = kEol + "1" + kEol + "1";
  // Rows of 8 above the rows coded against them: changes at 2 and 6; at 2
  // and 4; at 2 and 3.
  const std::string r26 = kEol + "1 " + kW2 + kB4 + kW2;
  const std::string r24 = kEol + "1 " + kW2 + kB2 + kW4;
  const std::string r23 = kEol + "1 " + kW2 + kB1 + kW5;
  for (const Case& c : {
           Case{"white rows, then RTC",
                {kT4, 0, 1728},
                kEol + kWhiteRow + kEol + kWhiteRow + rtc,
                kRows,
                2},
           Case{"fill bits end each EOL on a byte boundary",
                {kT4, kT4FillBits, 1728},
                "0000" + kEol + kWhiteRow + "000" + kEol + kWhiteRow + "000" + kEol,
                kRows,
                2},
           Case{"a row without an EOL before it", {kT4, 0, 1728}, kWhiteRow + kEol, kInvalid, 0},
           Case{"an EOL inside a row", {kT4, 0, 8}, kEol + kW4 + kEol + kW4 + kB4, kInvalid, 0},
           Case{"a row wider than the page", {kT4, 0, 1000}, kEol + kWhiteRow, kInvalid, 0},
           Case{"two-dimensional rows: V0",
                {kT4, kT4TwoDimensional, 8},
                r26 + kEol + "0 " + kV0 + kV0 + kV0 + rtc2d,
                kRows,
                2},
           Case{"VR1 and VL1",
                {kT4, kT4TwoDimensional, 8},
                r26 + kEol + "0 " + kVR1 + kVL1 + kV0,
                kRows,
                2},
           Case{
               "pass mode", {kT4, kT4TwoDimensional, 8}, r24 + kEol + "0 " + kPass + kV0, kRows, 2},
           Case{"horizontal mode, on the white row above the first",
                {kT4, kT4TwoDimensional, 8},
                kEol + "0 " + kHorizontal + kW3 + kB2 + kV0,
                kRows,
                1},
           Case{"VL3 and VR3, then VR2 and VL2",
                {kT4, kT4TwoDimensional, 12},
                kEol + "1 " + kW4 + kB4 + kW4 + kEol + "0 " + kVL3 + kVR3 + kV0 + kEol + "0 " +
                    kVR2 + kVL2 + kV0,
                kRows,
                3},
           Case{"a1 left of a0",
                {kT4, kT4TwoDimensional, 8},
                r23 + kEol + "0 " + kV0 + kVL3,
                kInvalid,
                1},
           Case{"a1 past the row's end",
                {kT4, kT4TwoDimensional, 8},
                kEol + "0 " + kVR1,
                kInvalid,
                0},
           Case{"pass mode to the row's end",
                {kT4, kT4TwoDimensional, 8},
                kEol + "0 " + kPass,
                kInvalid,
                0},
           Case{"horizontal runs wider than the page",
                {kT4, kT4TwoDimensional, 8},
                kEol + "0 " + kHorizontal + kW5 + kB5,
                kInvalid,
                0},
           Case{"uncompressed mode, which the check does not decode",
                {kT4, kT4TwoDimensional | kT4Uncompressed, 8},
                kEol + "0 0000001111 " + kV0,
                kInvalid,
                0},
           Case{"an EOL inside a two-dimensional row",
                {kT4, kT4TwoDimensional, 8},
                r26 + kEol + "0 " + kV0 + kEol,
                kInvalid,
                1},
           // Runs of 2, 0 and 6 white: no change at all.
           Case{"a run of 0 inside a row of runs, and a row coded against it",
                {kT4, kT4TwoDimensional, 8},
                kEol + "1 " + kW2 + kB0 + "1110 " + kEol + "0 " + kV0 + rtc2d,
                kRows,
                2},
           // Above, changes at 1, 4 and 5. After V0 (a1 at 1) and VL2 (2),
           // b1 is 5; VL2 puts a1 at 3, left of 4, which becomes b1.
           Case{"b1 left of the b1 before it, after VL",
                {kT4, kT4TwoDimensional, 8},
                kEol + "1 " + kW1 + kB3 + kW1 + kB3 + kEol + "0 " + kV0 + kVL2 + kVL2 + kV0 + kV0 +
                    kV0 + rtc2d,
                kRows,
                2},
       })
    Expect(c);
}

// Group 4: every row coded against the row above, the first against a
// white one; two EOLs (EOFB) end the block.
TEST(FaxRows, Group4Rows) {
  const std::string eofb = kEol + kEol;
  for (const Case& c : {
           Case{"white rows, then EOFB", {kT6, 0, 1728}, kV0 + kV0 + kV0 + eofb, kRows, 3},
           Case{"horizontal, vertical and pass modes",
                {kT6, 0, 8},
                kHorizontal + kW2 + kB4 + kV0 + kVR1 + kVL1 + kV0 + kPass + kV0 + eofb,
                kRows,
                3},
           Case{"horizontal mode to the row's end, the second run 0",
                {kT6, 0, 8},
                kHorizontal + kW8 + kB0 + kV0,
                kRows,
                2},
           Case{"horizontal mode from a0 with a first run of 0",
                {kT6, 0, 8},
                kHorizontal + kW0 + kB3 + kHorizontal + kW0 + kB2,
                kInvalid,
                0},
           Case{"horizontal mode with a second run of 0 inside the row",
                {kT6, 0, 8},
                kHorizontal + kW3 + kB0,
                kInvalid,
                0},
           Case{"an EOL without a second", {kT6, 0, 8}, kV0 + kEol + kV0, kInvalid, 1},
           Case{"EOFB cut off", {kT6, 0, 8}, kV0 + kV0 + kEol + "0000", kRows, 2},
           Case{"bytes that end inside a horizontal mode",
                {kT6, 0, 8},
                kV0 + kHorizontal + kW3,
                kRows,
                1},
           Case{"a code that begins with seven zeros",
                {kT6, 0, 8},
                kV0 + "0000000 1 0000000",
                kInvalid,
                1},
           Case{"uncompressed mode",
                {kT6, kT4Uncompressed, 8},
                kV0 + "0000001111 " + kV0,
                kInvalid,
                1},
       })
    Expect(c);
}

// Below a white row, a white row of Group 4 is a single 1, V0 at the
// row's end; rows of other kinds come between.
TEST(FaxRows, WhiteRowsOfGroup4) {
  const FaxCoding g4{kT6, 0, 1728};
  const std::vector<std::uint8_t> white(100, 0xFF);
  RowsRead read = ReadRows(white, g4, BitOrder::kMsbFirst);
  EXPECT_EQ(kRows, read.outcome);
  EXPECT_EQ(800u, read.rows);
  EXPECT_EQ(100u, read.bytes);
  // Up to the first row that reads a bit of the tenth byte, or the first.
  read = ReadRows(white, g4, BitOrder::kMsbFirst, 10);
  EXPECT_EQ(73u, read.rows);
  EXPECT_EQ(10u, read.bytes);
  EXPECT_EQ(1u, ReadRows(white, g4, BitOrder::kMsbFirst, 1).rows);
  EXPECT_EQ(1u, ReadRows(white, g4, BitOrder::kMsbFirst, 0).rows);

  std::string ones;
  for (int i = 0; i < 70; ++i) ones += kV0;
  const std::string blackRow = kHorizontal + kW0 + kB8;  // against a white row
  const std::string whiteRow = kHorizontal + kW8 + kB0;  // against a black one
  Expect({"white rows, black rows, white rows",
          {kT6, 0, 8},
          ones + blackRow + kV0 + kV0 + kV0 + kV0 + whiteRow + ones + kEol + kEol,
          kRows,
          70 + 1 + 2 + 1 + 70});
}

TEST(FaxRows, UnsupportedCodings) {
  const std::vector<std::uint8_t> white = Pack(kV0 + kV0);
  for (const FaxCoding& coding : {FaxCoding{1, 0, 8}, FaxCoding{5, 0, 8}, FaxCoding{32773, 0, 8},
                                  FaxCoding{kT6, 0, 0}, FaxCoding{kT6, 0, 65536}})
    EXPECT_EQ(RowsRead::kUnsupported, ReadRows(white, coding, BitOrder::kMsbFirst).outcome);
  EXPECT_EQ(kRows, ReadRows(white, FaxCoding{kT6, 0, 65535}, BitOrder::kMsbFirst).outcome);
}

// Whole rows are read until `enough` bytes are; a row begun there is read
// to its end.
TEST(FaxRows, StopsAfterEnoughBytes) {
  std::string bits;
  for (int i = 0; i < 10; ++i) bits += kW0 + kB8 + "00";  // a row of 8 black, in two bytes
  const std::vector<std::uint8_t> bytes = Pack(bits);
  for (std::size_t enough : {1, 2, 3, 7, 20, 100}) {
    const RowsRead read = ReadRows(bytes, {kRle, 0, 8}, BitOrder::kMsbFirst, enough);
    EXPECT_EQ(kRows, read.outcome);
    EXPECT_EQ(std::min<std::size_t>((enough + 1) / 2, 10), read.rows) << enough;
    EXPECT_EQ(2 * read.rows, read.bytes) << enough;
  }
}

// A row may change colour at most 4096 times; the reading stops at a row
// that changes more, without calling it invalid.
TEST(FaxRows, RowsOfManyChanges) {
  std::string pairs;
  for (int i = 0; i < 2047; ++i) pairs += kB2 + kW2;
  // Changes at 0, then every second pixel to 8190: 4096 of them.
  RowsRead read = ReadRows(Pack(kW0 + pairs + kB2 + kW4), {kRle, 0, 8194}, BitOrder::kMsbFirst);
  EXPECT_EQ(kRows, read.outcome);
  EXPECT_EQ(1u, read.rows);
  // One more, at 8192.
  read = ReadRows(Pack(kW0 + pairs + kB2 + kW2 + kB2), {kRle, 0, 8194}, BitOrder::kMsbFirst);
  EXPECT_EQ(kTooShort, read.outcome);
  EXPECT_EQ(0u, read.rows);
}

}  // namespace
