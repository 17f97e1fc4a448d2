// The values of a StripOffsets or StripByteCounts entry of a page of
// several strips, SHORT or LONG: in the entry's value field when they fit
// in four bytes, else an array in the file, read through a window that
// holds the arrays of real pages whole, so that each is read once.
#ifndef STRIPFLIP_STRIPARRAY_H
#define STRIPFLIP_STRIPARRAY_H

#include <cstdint>

#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

struct StripArray {
  // Takes the shape of entry `e`. False, the array unusable, when it is
  // neither SHORT nor LONG or holds no value.
  bool Describe(const DirEntry& e);

  // Where the array lies in the file, from at() to end(): nowhere when its
  // values stand in the entry.
  std::uint64_t at() const { return field; }
  std::uint64_t end() const { return inlined ? field : field + std::uint64_t{count} * width; }
  // Whether it lies whole in a file of `size` bytes.
  bool Inside(std::uint64_t size) const { return inlined || end() <= size; }

  // Value i, below count, from the value field or read from the file
  // through the window, which then holds it and the values after it.
  // False when the file failed or came short.
  bool Value(TiffFile* file, std::uint32_t i, std::uint32_t* value);

  std::uint32_t count = 0;
  std::uint32_t width = 0;  // 2 for SHORT, 4 for LONG
  bool inlined = false;
  std::uint32_t field = 0;  // the value field, as DirEntry reads it
  std::uint32_t first = 0;  // index of window[0]
  std::uint32_t held = 0;   // values in the window
  std::uint8_t window[64 * 1024];
};

#endif
