/*
 * Gives strip values either from the entry's own field or from a file window that Value refills
 * when an index falls outside it. Describe must run first, because it sets width, count and
 * whether the values are inline.
 */
#include "stripflip/striparray.h"

#include <algorithm>
#include <cstddef>

bool StripArray::Describe(const DirEntry& e) {
  if (e.type == kTypeShort)
    width = 2;
  else if (e.type == kTypeLong)
    width = 4;
  else
    return false;
  if (e.count < 1) return false;
  count = static_cast<std::uint32_t>(e.count);
  // Example: two SHORTs (4 bytes) or one LONG fit in the field, while three SHORTs (6 bytes) lie
  // in the file; the 64-bit product cannot overflow.
  inlined = std::uint64_t{count} * width <= 4;
  field = static_cast<std::uint32_t>(e.value);
  first = 0;
  held = 0;
  return true;
}

bool StripArray::Value(TiffFile* file, std::uint32_t i, std::uint32_t* value) {
  if (inlined) {
    *value = width == 2 ? (field >> (16 * i)) & 0xFFFF : field;
    return true;
  }
  if (i < first || i >= first + held) {
    // A refill starts at `i` and reads up to the window's room, 32768 SHORTs or 16384 LONGs, but
    // never past count.
    const std::uint32_t n = std::min<std::uint32_t>(count - i, sizeof window / width);
    std::size_t got = 0;
    if (!file->Read(field + std::uint64_t{i} * width, window, n * width, &got)) return false;
    if (got < n * width) return file->Resized();
    first = i;
    held = n;
  }
  const std::uint8_t* p = window + (i - first) * width;
  *value = width == 2 ? Get16(file->order(), p) : Get32(file->order(), p);
  return true;
}
