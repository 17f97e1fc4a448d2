// PostScript's classes of bytes, as the scanner and the comments' reader
// take them.
#ifndef MARKGLEAN_SYNTAX_H
#define MARKGLEAN_SYNTAX_H

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// PostScript's white space, and the bytes that end a name or a number.
inline bool IsWhite(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
inline bool IsDelimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
inline bool IsRegular(std::uint8_t c) { return !IsWhite(c) && !IsDelimiter(c); }

inline bool Is(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

#endif
