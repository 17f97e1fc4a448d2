/*
 * Writes the run's console and standard-error lines and wraps file calls so that any failure ends
 * the run through Fail. Two file-level values are shared. consoleFailed is set by the first
 * console write that fails, and after that no more writes are tried. The name stored by
 * SetFileName goes into every standard-error line and is empty until that call.
 */
#include "stripflip/report.h"

#include <cstring>

#include "platform/console.h"

namespace {
bool consoleFailed = false;
const char* fileName = "";
}  // namespace

void Say(std::string_view text, std::string_view tail) {
  // Once the console is gone, the lines after are not tried.
  if (!consoleFailed && WriteLine(text, tail) != 0) consoleFailed = true;
}

void SayNumber(std::string_view text, std::int64_t value, std::string_view after) {
  LineText line;
  AddText(&line, text);
  AddNumber(&line, value);
  AddText(&line, after);
  Say(View(line));
}

bool ConsoleFailed() { return consoleFailed; }

void SetFileName(const char* name) { fileName = name; }

void Complain(std::string_view a, std::string_view b) {
  WriteError("stripflip: ", fileName, ": ", a, b);
}

void ComplainOf(std::string_view doing, ReturnCode rc) {
  WriteError("stripflip: ", doing, fileName, ": ", std::strerror(static_cast<int>(rc)));
}

void Fail(std::string_view message, std::string_view doing, ReturnCode rc) {
  Say(message);
  ComplainOf(doing, rc);
  DosExit(1);
}

// The loop is needed because a read may return fewer bytes than asked. A read of zero bytes means
// the file ended, and the shorter count is returned instead of failing.
std::uint32_t ReadChecked(FileHandle f, void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    std::uint32_t got = 0;
    if (ReturnCode rc = DosRead(f, bytes + done, count - done, &got); rc != 0)
      Fail("DosRead Error", "reading ", rc);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void WriteChecked(FileHandle f, const void* buffer, std::uint32_t count) {
  std::uint32_t written = 0;
  if (ReturnCode rc = DosWrite(f, buffer, count, &written); rc != 0)
    Fail("DosWrite Error", "writing ", rc);
}

std::uint64_t SeekChecked(FileHandle f, std::int64_t distance, std::uint32_t method) {
  std::uint64_t pos = 0;
  if (ReturnCode rc = DosSetFilePtr(f, distance, method, &pos); rc != 0)
    Fail("DosSetFilePtr Error", "seeking in ", rc);
  return pos;
}

// Copies at most the room left in the 512-byte buffer. With length 510, a five-byte piece adds two
// bytes and later pieces add none.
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
