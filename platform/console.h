// Console lines: every message is one line on standard output, ended by
// CR LF and written as it occurs. What failed goes to standard error, as
// Unix tools write it: one line ended by LF.
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

#include <cstdint>
#include <string_view>

#include "platform/files.h"

inline constexpr FileHandle kConsole = 1;
inline constexpr FileHandle kErrors = 2;

// `text` then `tail` then CR LF, to the console.
ReturnCode WriteLine(std::string_view text, std::string_view tail = {});

// The pieces then LF, to standard error.
ReturnCode WriteError(std::string_view a, std::string_view b = {}, std::string_view c = {},
                      std::string_view d = {}, std::string_view e = {});

// Decimal text of `value`, no leading zeros or spaces, "-" when negative;
// it points into `out`.
struct DecimalBuffer {
  char text[24];
};
std::string_view DecimalText(std::int64_t value, DecimalBuffer* out);

#endif
