// Writes a little-endian TIFF file of one bilevel page, 8 pixels wide and
// COUNT rows high, one row to a strip: COUNT strips of one byte each, side
// by side after the header, then the StripOffsets and StripByteCounts
// arrays as LONGs, then the directory. A sound file that libtiff reads,
// with as many strips as a page can be given, for measuring what a tool
// does per strip.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>* f, std::uint32_t v) {
  f->push_back(static_cast<std::uint8_t>(v));
  f->push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>* f, std::uint32_t v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

void Entry(std::vector<std::uint8_t>* f, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value) {
  Put16(f, tag);
  Put16(f, type);
  Put32(f, count);
  Put32(f, value);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc == 3 ? std::atol(argv[1]) : 0;
  if (count < 2 || count > 100'000'000) {
    std::fprintf(stderr, "usage: manystrips COUNT OUT.tif (COUNT from 2 to 100000000)\n");
    return 2;
  }
  const auto strips = static_cast<std::uint32_t>(count);
  std::vector<std::uint8_t> f;
  f.reserve(8 + 9ul * strips + 256);
  f.insert(f.end(), {'I', 'I', 42, 0});
  const std::uint32_t data = 8;
  const std::uint32_t offsets = (data + strips + 1) & ~1u;  // values start at even offsets
  const std::uint32_t counts = offsets + 4 * strips;
  const std::uint32_t resolution = counts + 4 * strips;
  const std::uint32_t directory = resolution + 16;
  Put32(&f, directory);
  // Rows that differ, so that a wrong byte order shows.
  for (std::uint32_t i = 0; i < strips; ++i) f.push_back(static_cast<std::uint8_t>(i * 37 + 1));
  f.resize(offsets);
  for (std::uint32_t i = 0; i < strips; ++i) Put32(&f, data + i);
  for (std::uint32_t i = 0; i < strips; ++i) Put32(&f, 1);
  for (std::uint32_t v : {204u, 1u, 196u, 1u}) Put32(&f, v);
  Put16(&f, 12);
  Entry(&f, 256, kShort, 1, 8);                  // ImageWidth
  Entry(&f, 257, kLong, 1, strips);              // ImageLength
  Entry(&f, 258, kShort, 1, 1);                  // BitsPerSample
  Entry(&f, 259, kShort, 1, 1);                  // Compression: none
  Entry(&f, 262, kShort, 1, 0);                  // PhotometricInterpretation: white is zero
  Entry(&f, 266, kShort, 1, 1);                  // FillOrder
  Entry(&f, 273, kLong, strips, offsets);        // StripOffsets
  Entry(&f, 278, kLong, 1, 1);                   // RowsPerStrip
  Entry(&f, 279, kLong, strips, counts);         // StripByteCounts
  Entry(&f, 282, kRational, 1, resolution);      // XResolution
  Entry(&f, 283, kRational, 1, resolution + 8);  // YResolution
  Entry(&f, 297, kShort, 2, 0);                  // PageNumber
  Put32(&f, 0);

  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "manystrips: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::size_t done = 0;
  while (done < f.size()) {
    const ssize_t put = write(fd, f.data() + done, f.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      std::fprintf(stderr, "manystrips: writing %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
    done += static_cast<std::size_t>(put);
  }
  if (close(fd) != 0) {
    std::fprintf(stderr, "manystrips: closing %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
