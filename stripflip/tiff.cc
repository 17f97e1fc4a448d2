#include "stripflip/tiff.h"

namespace {

// The bytes one value of `type` takes in the value field: 1 for BYTE,
// ASCII, SBYTE and UNDEFINED, 2 for SHORT and SSHORT, and 4 for the rest,
// whose values are offsets or fill the field.
int ValueSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
  }
  return 4;
}

// How the value field of an entry is read in `order`: as one 32-bit
// value (4), as two SHORTs (2), or as four bytes (1), which little-endian
// order gives for every shape.
int FieldUnit(ByteOrder order, std::uint16_t type, std::uint32_t count) {
  const int size = ValueSize(type);
  // Values that do not fit leave the offset of their array in the field.
  if (order == ByteOrder::kLittleEndian || std::uint64_t{count} * size > 4) return 4;
  return size;
}

}  // namespace

HeaderKind ReadHeader(const std::uint8_t* bytes, ByteOrder* order) {
  if (bytes[0] == 'I' && bytes[1] == 'I')
    *order = ByteOrder::kLittleEndian;
  else if (bytes[0] == 'M' && bytes[1] == 'M')
    *order = ByteOrder::kBigEndian;
  else
    return HeaderKind::kOther;
  const std::uint32_t version = Get16(*order, bytes + 2);
  return version == 42   ? HeaderKind::kTiff
         : version == 43 ? HeaderKind::kBigTiff
                         : HeaderKind::kOther;
}

DirEntry DecodeEntry(ByteOrder order, const std::uint8_t* bytes) {
  const std::uint16_t type = static_cast<std::uint16_t>(Get16(order, bytes + 2));
  const std::uint32_t count = Get32(order, bytes + 4);
  const std::uint8_t* field = bytes + 8;
  std::uint32_t value = 0;
  switch (FieldUnit(order, type, count)) {
    case 1:
      value = Get32(ByteOrder::kLittleEndian, field);
      break;
    case 2:
      value = Get16(order, field) | Get16(order, field + 2) << 16;
      break;
    default:
      value = Get32(order, field);
  }
  return DirEntry{static_cast<std::uint16_t>(Get16(order, bytes)), type, count, value};
}

void EncodeEntry(ByteOrder order, const DirEntry& entry, std::uint8_t* bytes) {
  Put16(order, bytes, entry.tag);
  Put16(order, bytes + 2, entry.type);
  Put32(order, bytes + 4, entry.count);
  const std::uint32_t value = entry.value;
  std::uint8_t* field = bytes + 8;
  switch (FieldUnit(order, entry.type, entry.count)) {
    case 1:
      Put32(ByteOrder::kLittleEndian, field, value);
      break;
    case 2:
      Put16(order, field, value & 0xFFFF);
      Put16(order, field + 2, value >> 16);
      break;
    default:
      Put32(order, field, value);
  }
}
