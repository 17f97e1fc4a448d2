// The text of a PostScript string as the interpreter reads it: a
// literal's backslash escapes decoded, or a hex string's digits.
#ifndef MARKGLEAN_ESCAPES_H
#define MARKGLEAN_ESCAPES_H

#include <cstddef>
#include <cstdint>
#include <span>

struct Decoded {
  std::size_t length = 0;  // bytes written
  std::size_t used = 0;    // bytes of the literal's text that gave them
};

// Decodes `text`, the bytes between a literal's parentheses, into `out`,
// and stops before the first byte that `out` has no room for: `used` less
// than text.size() means the text did not fit. \n \r \t \b \f give their
// control codes; one to three octal digits give one byte, overflow
// dropped; a backslash before a line break (LF, CR or CR LF) gives
// nothing, before any other byte that byte.
Decoded DecodeText(std::span<const std::uint8_t> text, std::span<std::uint8_t> out);

// The same for `text`, the bytes between a hex string's < and >: each pair
// of hexadecimal digits gives a byte, a last digit alone as if a 0
// followed; white space and any other byte give nothing.
Decoded DecodeHex(std::span<const std::uint8_t> text, std::span<std::uint8_t> out);

// The bytes as they are: text decoded already, as the strings of a kerned
// array are once joined.
Decoded DecodeNone(std::span<const std::uint8_t> text, std::span<std::uint8_t> out);

// Any of them: how a literal's text is written.
using Decoder = Decoded (*)(std::span<const std::uint8_t> text, std::span<std::uint8_t> out);

#endif
