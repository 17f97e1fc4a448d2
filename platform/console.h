// Console lines: every message is one line on standard output, ended by
// CR LF, written in one call where it fits.
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

#include <cstdint>
#include <string_view>

#include "platform/files.h"

inline constexpr FileHandle kConsole = 1;

// Writes `text` then `tail` then CR LF as one line.
ReturnCode WriteLine(std::string_view text, std::string_view tail = {});

// Decimal text of `value`, no leading zeros or spaces, "-" when negative.
// The view points into `out`.
struct DecimalBuffer {
  char text[24];
};
std::string_view DecimalText(std::int64_t value, DecimalBuffer* out);

// A console line assembled from pieces in a fixed buffer; what does not
// fit is cut off.
struct LineText {
  char text[512];
  std::size_t length = 0;
};
void AddText(LineText* line, std::string_view text);
void AddNumber(LineText* line, std::int64_t value);
inline std::string_view View(const LineText& line) {
  return std::string_view(line.text, line.length);
}

#endif
