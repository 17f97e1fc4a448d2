#include "markglean/buffers.h"

#include <cstring>

#include "platform/console.h"

namespace {

// "Pages:", a space, a field of seven characters, CR LF.
constexpr std::int32_t kCountField = 7;
constexpr std::int32_t kCountAt = 7;  // index of the field's first byte
// The first line of the text file before the count is written into it.
constexpr std::string_view kFirstLine = "Pages:        \r\n";
static_assert(kFirstLine.size() == kCountAt + kCountField + 2);

// The copy's output buffer, with room for the window behind it.
std::uint8_t CopyBuf[kCopyBufSize + kBufSize];
std::uint32_t CopyBufLen;

ReturnCode consoleError = 0;  // the first console line that could not be written

}  // namespace

std::uint8_t* SBuf = CopyBuf;
std::int32_t SBufLen;
std::uint8_t ExtractBuf[kBufSize];
std::int32_t ExtractBufLen;
FileHandle copyfile;
const char* copyname = "";
ReturnCode RC;

void AddSBuf(std::uint8_t c) {
  if (SBufLen == kBufSize) FlushSBuf();
  SBuf[SBufLen++] = c;
}

void FlushSBuf() {
  CopyBufLen += static_cast<std::uint32_t>(SBufLen);
  SBufLen = 0;
  if (CopyBufLen >= kCopyBufSize) WriteCopy();
  SBuf = CopyBuf + CopyBufLen;
}

void WriteCopy() {
  std::uint32_t written = 0;
  RC = DosWrite(copyfile, CopyBuf, CopyBufLen, &written);
  if (RC != 0) Fail(kExitWrite, "writing ", copyname, RC);
  CopyBufLen = 0;
  SBuf = CopyBuf;  // called with SBuf empty: the window starts over
}

void AddExtractBuf(std::uint8_t c) {
  if (ExtractBufLen < kBufSize) ExtractBuf[ExtractBufLen++] = c;
}

void SCopyExtractBuf() {
  // The raw text, escapes and all, must fit, although decoding only
  // shortens it.
  if (ExtractBufLen + SBufLen - 2 > kBufSize) return;
  bool isESC = false;
  std::uint8_t digits[3];
  int held = 0;
  for (std::int32_t pos = 2; pos <= SBufLen - 1; ++pos) {
    std::uint8_t C = SBuf[pos - 1];
    if (isESC && C >= '0' && C <= '9') {
      digits[held++] = C;
      if (held == 3) {
        // The digits 8 and 9 weigh like the others; 777 gives 255.
        C = static_cast<std::uint8_t>(((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                       (digits[2] - '0')) % 256);
        isESC = false;
        held = 0;
      }
    } else if (isESC) {
      isESC = false;  // one or two digits before it are dropped
      held = 0;
    } else if (C == '\\') {
      isESC = true;
    }
    if (!isESC) AddExtractBuf(C);
  }
}

void StartTextFile() {
  ExtractBufLen = 0;
  for (char c : kFirstLine) AddExtractBuf(static_cast<std::uint8_t>(c));
}

void WritePageCount(std::int64_t pages) {
  DecimalBuffer digits;
  std::string_view count = DecimalText(pages, &digits);
  const std::int32_t extra = static_cast<std::int32_t>(count.size()) - kCountField;
  if (extra > 0) {
    const std::int32_t tail = kCountAt + kCountField;  // the CR
    std::int32_t newLen = ExtractBufLen + extra;
    if (newLen > kBufSize) newLen = kBufSize;
    std::memmove(ExtractBuf + tail + extra, ExtractBuf + tail,
                 static_cast<std::size_t>(newLen - tail - extra));
    ExtractBufLen = newLen;
  }
  std::memcpy(ExtractBuf + kCountAt, count.data(), count.size());
}

void Announce(std::string_view line, std::string_view tail) {
  // Once the console is gone, the lines after are not tried.
  if (consoleError == 0) consoleError = WriteLine(line, tail);
}

ReturnCode ConsoleError() { return consoleError; }

void Complain(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  WriteError("markglean: ", a, b, c, d);
}

void Fail(std::uint8_t rc, std::string_view doing, std::string_view name, ReturnCode why) {
  Complain(doing, name, ": ", std::strerror(static_cast<int>(why)));
  Stop(rc);
}

void Stop(std::uint8_t rc) { DosExit(rc); }
