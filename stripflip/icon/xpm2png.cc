// Turns the icon, drawn as an XPM of at most 16 colours with one character
// per pixel, into an indexed PNG of 4 bits per pixel for the icon theme.
// Build tool: xpm2png in.xpm out.png. The zlib stream is stored, not
// compressed; for 32 by 32 pixels that costs nothing worth a library.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bitwise CRC-32 as PNG chunks carry it: the reflected polynomial 0xEDB88320, starting from all
// ones and inverted at the end.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // xor-ed in only then, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores lengths and sizes most significant byte first.
void PutBig32(std::string* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

void Chunk(std::string* png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so the two are joined before the sum
  // is taken.
  const std::string typed = std::string(type) + data;
  *png += typed;
  PutBig32(png, Crc32(typed));
}

// The quoted strings of the XPM, in order.
std::vector<std::string> QuotedStrings(const std::string& text) {
  std::vector<std::string> strings;
  // Quotes are paired in sequence with no escapes; an unmatched last quote ends the scan.
  for (std::size_t i = 0; (i = text.find('"', i)) != std::string::npos;) {
    const std::size_t end = text.find('"', i + 1);
    if (end == std::string::npos) break;
    strings.push_back(text.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return strings;
}

int Fail(const char* why) {
  std::fprintf(stderr, "xpm2png: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: xpm2png in.xpm out.png");
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> s = QuotedStrings(text.str());
  if (s.empty()) return Fail("no XPM values");
  int width = 0, height = 0, colours = 0, perPixel = 0;
  // The first string gives width, height, colour count and characters per pixel. The string count
  // must then be exactly one header, one per colour and one per row.
  if (std::sscanf(s[0].c_str(), "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 ||
      perPixel != 1 || colours < 1 || colours > 16 || width < 1 || height < 1 ||
      s.size() != static_cast<std::size_t>(1 + colours + height))
    return Fail("need one character per pixel and at most 16 colours");

  std::string palette, alpha;
  int index[256];
  // -1 marks characters that no colour line defined, so a pixel that uses one is caught below.
  for (int& i : index) i = -1;
  bool transparent = false;
  for (int c = 0; c < colours; ++c) {
    const std::string& line = s[1 + c];
    const std::size_t at = line.find(" c ");
    if (line.empty() || at == std::string::npos) return Fail("colour line without c");
    const std::string value = line.substr(at + 3);
    // A character that is defined twice takes the later colour's index.
    index[static_cast<unsigned char>(line[0])] = c;
    unsigned rgb = 0;
    if (value == "None") {
      transparent = true;
      // None keeps rgb at 0 in the palette and gets alpha 0; every other entry gets 255.
      alpha.push_back('\0');
    } else if (value.size() == 7 && value[0] == '#' && std::sscanf(value.c_str() + 1, "%6x", &rgb) == 1) {
      alpha.push_back('\xFF');
    } else {
      return Fail("colours must be #RRGGBB or None");
    }
    palette.push_back(static_cast<char>(rgb >> 16));
    palette.push_back(static_cast<char>(rgb >> 8));
    palette.push_back(static_cast<char>(rgb));
  }

  // Rows of 4-bit indices, each after filter type 0.
  std::string raw;
  for (int y = 0; y < height; ++y) {
    const std::string& row = s[1 + colours + y];
    if (row.size() != static_cast<std::size_t>(width)) return Fail("row of the wrong width");
    raw.push_back('\0');
    // Two pixels go in each byte, the first in the high nibble. An odd width pads the last low
    // nibble with index 0, so width 5 packs into 3 bytes after the filter byte.
    for (int x = 0; x < width; x += 2) {
      const int hi = index[static_cast<unsigned char>(row[x])];
      const int lo = x + 1 < width ? index[static_cast<unsigned char>(row[x + 1])] : 0;
      if (hi < 0 || lo < 0) return Fail("pixel of an undefined colour");
      raw.push_back(static_cast<char>(hi << 4 | lo));
    }
  }
  // A stored deflate block's length field is 16 bits, so the whole image must fit in one block.
  if (raw.size() > 65535) return Fail("image too large for one stored block");

  std::string zlib = "\x78\x01";  // deflate, 32 KiB window, no dictionary
  zlib.push_back('\x01');          // the final block, stored
  const std::uint16_t length = static_cast<std::uint16_t>(raw.size());
  // LEN is written little-endian, then NLEN, its ones' complement, as a stored block requires.
  zlib.push_back(static_cast<char>(length & 0xFF));
  zlib.push_back(static_cast<char>(length >> 8));
  zlib.push_back(static_cast<char>(~length & 0xFF));
  zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
  zlib += raw;
  // Adler-32 of the uncompressed rows: one sum starts at 1 and the other at 0, both taken modulo
  // 65521, and they are written big-endian after the block.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(&zlib, b << 16 | a);

  std::string header;
  PutBig32(&header, static_cast<std::uint32_t>(width));
  PutBig32(&header, static_cast<std::uint32_t>(height));
  header += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, indexed, deflate, filter 0, no interlace
  std::string png = "\x89PNG\r\n\x1A\n";
  Chunk(&png, "IHDR", header);
  Chunk(&png, "PLTE", palette);
  // tRNS is written only when some entry is None; it lists one alpha per palette entry, in order.
  if (transparent) Chunk(&png, "tRNS", alpha);
  Chunk(&png, "IDAT", zlib);
  Chunk(&png, "IEND", "");
  std::ofstream out(argv[2], std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // A failed open or write leaves the stream false, which gives exit status 1.
  return out ? 0 : Fail("cannot write the PNG");
}
