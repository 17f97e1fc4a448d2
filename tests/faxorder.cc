// Prints one line per page of a fax file: its tags as libtiff reads them,
// what the check of the data's bit order makes of the first strip, the
// orders in which libtiff decodes the whole page without a complaint,
// and how far the check's own decoder reads the first strip whole in the
// order libtiff needs:
//
//   page 0 fillorder 1 compression 3 options 4 width 1728 data 1 decodes
//   msb rows:24 lsb invalid:0 libtiff 1 whole rows:1078 of 1078
//
// "data" is the check's FillOrder (0 unclear) and its reason; "libtiff"
// is 1, 2, 12 (both) or - (neither). The tests compare the fields.
//
// Damage, done to the first page's first strip before the check reads
// it: "-cut N" keeps the first N bytes, "-garble AT" overwrites 16 bytes
// from AT with bytes that stand for no code in particular. Only that page
// is probed then, and not with libtiff ("libtiff ?").
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stripflip/fillorder.h"

namespace {

int complaints = 0;
void Complain(const char*, const char*, va_list) { ++complaints; }

const char* OutcomeName(RowsRead::Outcome o) {
  switch (o) {
    case RowsRead::kRows:
      return "rows";
    case RowsRead::kInvalid:
      return "invalid";
    case RowsRead::kTooShort:
      return "short";
    case RowsRead::kUnsupported:
      break;
  }
  return "unsupported";
}

const char* ReasonName(DataOrder::Reason r) {
  switch (r) {
    case DataOrder::kDecodes:
      return "decodes";
    case DataOrder::kBothDecode:
      return "both";
    case DataOrder::kNeitherDecodes:
      return "neither";
    case DataOrder::kTooLittle:
      return "little";
    case DataOrder::kUnsupported:
      break;
  }
  return "unsupported";
}

std::string Rows(const RowsRead& r) {
  return std::string(OutcomeName(r.outcome)) + ":" + std::to_string(r.rows);
}

// Whether libtiff decodes every strip of page `page` without a complaint
// when the page's FillOrder is taken to be `fill`. Opened afresh, so that
// nothing of an earlier decoding is reused.
bool DecodesCleanly(const char* path, int page, std::uint16_t fill) {
  TIFF* tif = TIFFOpen(path, "rm");
  if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
    if (tif != nullptr) TIFFClose(tif);
    return false;
  }
  TIFFSetField(tif, TIFFTAG_FILLORDER, fill);
  complaints = 0;
  std::vector<unsigned char> decoded(static_cast<std::size_t>(TIFFStripSize(tif)));
  bool clean = true;
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif) && clean; ++s)
    clean =
        TIFFReadEncodedStrip(tif, s, decoded.data(), static_cast<tmsize_t>(decoded.size())) >= 0;
  TIFFClose(tif);
  return clean && complaints == 0;
}

// Bytes from a linear congruential generator seeded by where they go.
void Garble(std::vector<std::uint8_t>* strip, std::size_t at) {
  std::uint32_t x = static_cast<std::uint32_t>(at) * 2654435761u + 1;
  for (std::size_t i = at; i < at + 16 && i < strip->size(); ++i) {
    x = x * 1103515245u + 12345u;
    (*strip)[i] = static_cast<std::uint8_t>(x >> 16);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long cut = -1, garble = -1;
  for (; argc > 3; argc -= 2, argv += 2) {
    const std::string option = argv[1];
    if (option == "-cut")
      cut = std::atol(argv[2]);
    else if (option == "-garble")
      garble = std::atol(argv[2]);
    else
      break;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: faxorder [-cut N] [-garble AT] file.tif\n");
    return 2;
  }
  TIFFSetWarningHandler(Complain);
  TIFFSetErrorHandler(Complain);
  TIFF* tif = TIFFOpen(argv[1], "rm");
  FILE* raw = std::fopen(argv[1], "rb");
  if (tif == nullptr || raw == nullptr) return 1;
  int page = 0;
  do {
    std::uint16_t fill = 0, compression = 0;
    std::uint32_t width = 0, length = 0, rowsPerStrip = 0, options = 0;
    TIFFGetField(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) rowsPerStrip = length;
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
    if (compression == COMPRESSION_CCITTFAX4) TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);

    // The first strip as stored, read past libtiff so that nothing is
    // undone.
    const std::uint64_t* offsets = nullptr;
    const std::uint64_t* counts = nullptr;
    std::vector<std::uint8_t> strip;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && TIFFNumberOfStrips(tif) > 0) {
      strip.resize(counts[0]);
      if (std::fseek(raw, static_cast<long>(offsets[0]), SEEK_SET) != 0) strip.clear();
      strip.resize(std::fread(strip.data(), 1, strip.size(), raw));
    }
    if (cut >= 0 && static_cast<std::size_t>(cut) < strip.size()) strip.resize(cut);
    if (garble >= 0) Garble(&strip, static_cast<std::size_t>(garble));
    const FaxCoding coding{compression, options, width};
    const DataOrder order = DataFillOrder(strip, coding);

    const bool damaged = cut >= 0 || garble >= 0;
    const bool one = !damaged && DecodesCleanly(argv[1], page, FILLORDER_MSB2LSB);
    const bool two = !damaged && DecodesCleanly(argv[1], page, FILLORDER_LSB2MSB);
    const char* libtiff = damaged ? "?" : one && two ? "12" : one ? "1" : two ? "2" : "-";
    const BitOrder needed = two && !one ? BitOrder::kLsbFirst : BitOrder::kMsbFirst;
    const RowsRead whole = ReadRows(strip, coding, needed);
    std::printf("page %d fillorder %u compression %u options %u width %u ", page, fill, compression,
                options, width);
    std::printf("data %u %s msb %s lsb %s libtiff %s whole %s of %u\n", order.fillOrder,
                ReasonName(order.reason), Rows(order.msbFirst).c_str(),
                Rows(order.lsbFirst).c_str(), libtiff, Rows(whole).c_str(),
                std::min(rowsPerStrip, length));
    if (damaged) break;
    ++page;
  } while (TIFFReadDirectory(tif));
  std::fclose(raw);
  TIFFClose(tif);
  return 0;
}
