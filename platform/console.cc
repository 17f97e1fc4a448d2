#include "platform/console.h"

#include <charconv>
#include <cstring>

namespace {
// Long enough for a message and any path the system accepts.
char lineBuf[8192];
}  // namespace

ReturnCode WriteLine(std::string_view text, std::string_view tail) {
  std::uint32_t written = 0;
  const std::size_t total = text.size() + tail.size() + 2;
  if (total <= sizeof lineBuf) {
    // An empty view may hold no pointer at all, which memcpy must not see.
    if (!text.empty()) std::memcpy(lineBuf, text.data(), text.size());
    if (!tail.empty()) std::memcpy(lineBuf + text.size(), tail.data(), tail.size());
    lineBuf[total - 2] = '\r';
    lineBuf[total - 1] = '\n';
    return DosWrite(kConsole, lineBuf, static_cast<std::uint32_t>(total), &written);
  }
  for (std::string_view part : {text, tail, std::string_view("\r\n")}) {
    if (ReturnCode rc = DosWrite(kConsole, part.data(),
                                 static_cast<std::uint32_t>(part.size()), &written);
        rc != 0)
      return rc;
  }
  return 0;
}

std::string_view DecimalText(std::int64_t value, DecimalBuffer* out) {
  auto result = std::to_chars(out->text, out->text + sizeof out->text, value);
  return std::string_view(out->text, static_cast<std::size_t>(result.ptr - out->text));
}

void AddText(LineText* line, std::string_view text) {
  std::size_t room = sizeof line->text - line->length;
  std::size_t n = text.size() < room ? text.size() : room;
  if (n == 0) return;
  std::memcpy(line->text + line->length, text.data(), n);
  line->length += n;
}

void AddNumber(LineText* line, std::int64_t value) {
  DecimalBuffer digits;
  AddText(line, DecimalText(value, &digits));
}
