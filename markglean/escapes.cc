/*
 * Turns the bytes of a PostScript string into the bytes they stand for, writing into a caller's
 * buffer. Each decoder reports both the bytes written and the source bytes that gave them, so a
 * caller can stop where its room ends and still know how much it took. DecodeText resolves a
 * literal's escapes, DecodeHex pairs hex digits, and DecodeNone copies.
 */
#include "markglean/escapes.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kLetters = "nrtbf";
// Parallel to kLetters: the letter's index there picks its control code here, so the two orders
// must match.
constexpr std::string_view kControls = "\n\r\t\b\f";

bool IsOctal(std::uint8_t c) { return c >= '0' && c <= '7'; }

}  // namespace

Decoded DecodeText(std::span<const std::uint8_t> text, std::span<std::uint8_t> out) {
  Decoded d;
  const std::size_t n = text.size();
  while (d.used < n) {
    std::size_t i = d.used;
    std::uint8_t c = text[i++];
    bool gives = true;
    if (c == '\\' && i < n) {
      c = text[i++];
      if (const std::size_t k = kLetters.find(static_cast<char>(c)); k != kLetters.npos) {
        c = static_cast<std::uint8_t>(kControls[k]);
      } else if (c == '\r' || c == '\n') {
        if (c == '\r' && i < n && text[i] == '\n') ++i;  // the line goes on
        gives = false;
      } else if (IsOctal(c)) {
        unsigned value = c - '0';
        for (int digits = 1; digits < 3 && i < n && IsOctal(text[i]); ++digits)
          value = value * 8 + (text[i++] - '0');
        c = static_cast<std::uint8_t>(value);  // \400 and above lose their ninth bit
      }
    }
    if (gives) {
      // Stops before the byte with no room, leaving used at the start of its escape; "\101\102"
      // with room 1 gives "A" and used 4.
      if (d.length == out.size()) return d;
      out[d.length++] = c;
    }
    d.used = i;
  }
  return d;
}

namespace {

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Decoded DecodeHex(std::span<const std::uint8_t> text, std::span<std::uint8_t> out) {
  Decoded d;
  const std::size_t n = text.size();
  while (d.used < n) {
    std::size_t i = d.used;
    int high = -1;
    while (i < n && (high = HexValue(text[i++])) < 0) {
    }
    if (high < 0) {
      d.used = i;  // nothing but white space and other bytes left
      return d;
    }
    int low = -1;
    std::size_t j = i;
    while (j < n && (low = HexValue(text[j++])) < 0) {
    }
    if (d.length == out.size()) return d;
    out[d.length++] = static_cast<std::uint8_t>(high << 4 | (low < 0 ? 0 : low));
    // A last digit without a partner means every byte after it is non-hex, so all of the text
    // counts as used; "414" gives "A@".
    d.used = low < 0 ? n : j;
  }
  return d;
}

Decoded DecodeNone(std::span<const std::uint8_t> text, std::span<std::uint8_t> out) {
  Decoded d;
  d.length = d.used = std::min(text.size(), out.size());
  std::copy_n(text.begin(), d.length, out.begin());
  return d;
}
