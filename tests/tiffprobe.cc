// Prints one line per page of a TIFF file as libtiff sees it: FillOrder,
// PageNumber, a hash of the raw strip (or tile) bytes as stored, and a
// hash of the decoded pixels. Compared before and after stripflip, it tells whether
// the bits were mirrored and the image left as it was. A hash is "-" when
// a strip cannot be read or decoded whole, as in a damaged file, and the
// pages after it are still probed.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

std::uint64_t Hash(std::uint64_t h, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tiffprobe file.tif\n");
    return 2;
  }
  TIFF* tif = TIFFOpen(argv[1], "r");
  if (tif == nullptr) return 1;
  FILE* raw = std::fopen(argv[1], "rb");
  if (raw == nullptr) return 1;
  int page = 0;
  do {
    std::uint16_t fill = 0, number = 0, total = 0;
    if (!TIFFGetField(tif, TIFFTAG_FILLORDER, &fill)) fill = 0;
    if (!TIFFGetField(tif, TIFFTAG_PAGENUMBER, &number, &total)) number = total = 0xFFFF;

    // The strips as stored, read past libtiff so that nothing is undone.
    std::uint64_t rawHash = 14695981039346656037ull;
    // A tiled page's tiles stand where strips would.
    const bool tiled = TIFFIsTiled(tif) != 0;
    const tmsize_t strips = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint64_t* offsets = nullptr;
    const std::uint64_t* counts = nullptr;
    TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    bool rawWhole = offsets != nullptr && counts != nullptr;
    std::vector<unsigned char> buf;
    for (tmsize_t s = 0; s < strips && rawWhole; ++s) {
      buf.resize(counts[s]);
      rawWhole = std::fseek(raw, static_cast<long>(offsets[s]), SEEK_SET) == 0 &&
                 std::fread(buf.data(), 1, buf.size(), raw) == buf.size();
      rawHash = Hash(rawHash, buf.data(), buf.size());
    }

    // The pixels, decoded by libtiff according to FillOrder.
    std::uint64_t pixelHash = 14695981039346656037ull;
    bool pixelsWhole = true;
    std::vector<unsigned char> decoded(
        static_cast<std::size_t>(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    for (tmsize_t s = 0; s < strips && pixelsWhole; ++s) {
      const auto index = static_cast<std::uint32_t>(s);
      const auto room = static_cast<tmsize_t>(decoded.size());
      tmsize_t n = tiled ? TIFFReadEncodedTile(tif, index, decoded.data(), room)
                         : TIFFReadEncodedStrip(tif, index, decoded.data(), room);
      pixelsWhole = n >= 0;
      if (pixelsWhole) pixelHash = Hash(pixelHash, decoded.data(), static_cast<std::size_t>(n));
    }
    char rawText[17] = "-", pixelText[17] = "-";
    if (rawWhole)
      std::snprintf(rawText, sizeof rawText, "%016llx", static_cast<unsigned long long>(rawHash));
    if (pixelsWhole)
      std::snprintf(pixelText, sizeof pixelText, "%016llx",
                    static_cast<unsigned long long>(pixelHash));
    std::printf("page %d fillorder %u pagenumber %u/%u strips %ld raw %s pixels %s\n", page, fill,
                number, total, static_cast<long>(strips), rawText, pixelText);
    ++page;
  } while (TIFFReadDirectory(tif));
  std::fclose(raw);
  TIFFClose(tif);
  return 0;
}
