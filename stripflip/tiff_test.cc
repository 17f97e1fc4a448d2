/*
 * Checks that DecodeEntry reads an entry's value field in either byte order with its first value
 * in the low bits, and that EncodeEntry turns the decoded entry back into the very same twelve
 * bytes. Each case joins an eight-byte head, holding tag, type and count, to a four-byte value
 * field.
 */
#include "stripflip/tiff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An entry's value field read in either order: the first value in the
// low bits, every byte counting; written back, the same bytes.
TEST(DirEntry, ValueFieldInBothOrders) {
  struct Case {
    ByteOrder order;
    std::string entry;  // 12 bytes
    std::int32_t value;
  };
  const std::string le("\x0A\x01\x03\x00\x01\x00\x00\x00", 8);
  const std::string be("\x01\x0A\x00\x03\x00\x00\x00\x01", 8);
  const std::string bePages("\x01\x29\x00\x03\x00\x00\x00\x02", 8);
  const std::string beArray("\x01\x11\x00\x03\x00\x00\x00\x03", 8);  // 3 SHORTs: an offset
  const std::string beLong("\x01\x11\x00\x04\x00\x00\x00\x01", 8);
  const std::string beBytes("\x01\x2D\x00\x01\x00\x00\x00\x04", 8);
  // Some cases share field bytes but differ in head, so the entry's type and count decide how the
  // field is read.
  const Case cases[] = {
      {ByteOrder::kLittleEndian, le + std::string("\x01\x00\x00\x00", 4), 1},
      {ByteOrder::kLittleEndian, le + std::string("\x01\x00\x01\x00", 4), 0x00010001},
      {ByteOrder::kBigEndian, be + std::string("\x00\x01\x00\x00", 4), 1},
      {ByteOrder::kBigEndian, be + std::string("\x00\x01\x00\x01", 4), 0x00010001},
      {ByteOrder::kBigEndian, bePages + std::string("\x00\x02\x00\x05", 4), 0x00050002},
      {ByteOrder::kBigEndian, beArray + std::string("\x00\x00\x01\x02", 4), 0x0102},
      {ByteOrder::kBigEndian, beLong + std::string("\x00\x00\x01\x02", 4), 0x0102},
      {ByteOrder::kBigEndian, beBytes + std::string("\x01\x02\x03\x04", 4), 0x04030201},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.entry.data());
    const DirEntry e = DecodeEntry(c.order, bytes);
    // std::hex applies to the streamed expected value, so a failure shows it in hex.
    EXPECT_EQ(c.value, e.value) << std::hex << c.value;
    std::uint8_t again[kEntrySize];
    EncodeEntry(c.order, e, again);
    // Comparing whole strings checks all twelve bytes, so no byte of the field may be lost or
    // moved.
    EXPECT_EQ(c.entry, std::string(reinterpret_cast<const char*>(again), kEntrySize));
  }
}

}  // namespace
