#include "stripflip/report.h"

#include "platform/console.h"

namespace {
bool consoleFailed = false;
}  // namespace

void Say(std::string_view text, std::string_view tail) {
  if (WriteLine(text, tail) != 0) consoleFailed = true;
}

void SayNumber(std::string_view text, std::int64_t value) {
  DecimalBuffer digits;
  Say(text, DecimalText(value, &digits));
}

bool ConsoleFailed() {
  if (DosResetBuffer(kConsole) != 0) consoleFailed = true;
  return consoleFailed;
}

void Fail(std::string_view message) {
  Say(message);
  DosExit(1, 1);
}

std::uint32_t ReadChecked(FileHandle f, void* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  if (DosRead(f, buffer, count, &got) != 0) Fail("DosRead Error");
  return got;
}

void WriteChecked(FileHandle f, const void* buffer, std::uint32_t count) {
  std::uint32_t written = 0;
  if (DosWrite(f, buffer, count, &written) != 0 || written != count)
    Fail("DosWrite Error");
}

std::uint64_t SeekChecked(FileHandle f, std::int64_t distance, std::uint32_t method) {
  std::uint64_t pos = 0;
  if (DosSetFilePtr(f, distance, method, &pos) != 0) Fail("DosSetFilePtr Error");
  return pos;
}
