#include "platform/console.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace {

// Long enough for a message and any path the system accepts.
char lineBuf[8192];

// One write for the whole line where it fits, so that the lines of
// processes sharing the console do not mix; a longer one in pieces.
ReturnCode WritePieces(FileHandle handle, std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  std::uint32_t written = 0;
  if (total <= sizeof lineBuf) {
    char* at = lineBuf;
    for (std::string_view p : pieces) at = std::copy(p.begin(), p.end(), at);
    return DosWrite(handle, lineBuf, static_cast<std::uint32_t>(total), &written);
  }
  for (std::string_view p : pieces) {
    if (ReturnCode rc = DosWrite(handle, p.data(), static_cast<std::uint32_t>(p.size()), &written);
        rc != 0)
      return rc;
  }
  return 0;
}

}  // namespace

ReturnCode WriteLine(std::string_view text, std::string_view tail) {
  return WritePieces(kConsole, {text, tail, "\r\n"});
}

ReturnCode WriteError(std::string_view a, std::string_view b, std::string_view c,
                      std::string_view d, std::string_view e) {
  return WritePieces(kErrors, {a, b, c, d, e, "\n"});
}

std::string_view DecimalText(std::int64_t value, DecimalBuffer* out) {
  auto result = std::to_chars(out->text, out->text + sizeof out->text, value);
  return std::string_view(out->text, static_cast<std::size_t>(result.ptr - out->text));
}
