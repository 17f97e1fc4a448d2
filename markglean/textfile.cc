#include "markglean/textfile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// "Pages:", a space, a field of seven characters, CR LF.
constexpr std::string_view kFirstLine = "Pages:        \r\n";
constexpr std::size_t kCountAt = 7;
constexpr std::size_t kCountField = 7;
static_assert(kFirstLine.size() == kCountAt + kCountField + 2);

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

TextFile::TextFile() {
  for (char c : kFirstLine) Add(static_cast<std::uint8_t>(c));
}

void TextFile::AddSeparator() {
  if (length_ > 0 && bytes_[length_ - 1] > 32) Add(' ');
}

void TextFile::AddLiteral(std::span<const std::uint8_t> literal) {
  const std::span<const std::uint8_t> text = literal.subspan(1, literal.size() - 2);
  // The raw text, escapes and all, must fit, although decoding only
  // shortens it.
  if (text.size() > kSize - length_) return;
  bool escape = false;
  std::uint8_t digits[3];
  int held = 0;
  for (std::uint8_t c : text) {
    if (escape && IsDigit(c)) {
      digits[held++] = c;
      if (held == 3) {
        // The digits 8 and 9 weigh like the others; 777 gives 255.
        c = static_cast<std::uint8_t>(
            ((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')) % 256);
        escape = false;
        held = 0;
      }
    } else if (escape) {
      escape = false;  // one or two digits before c are dropped
      held = 0;
    } else if (c == '\\') {
      escape = true;
    }
    if (!escape) Add(c);
  }
}

void TextFile::SetPageCount(std::int64_t pages) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, pages).ptr;
  const std::size_t count = static_cast<std::size_t>(end - digits);
  if (count > kCountField) {
    const std::size_t extra = count - kCountField;
    const std::size_t tail = kCountAt + kCountField;  // the CR
    const std::size_t newLength = std::min(length_ + extra, kSize);
    std::memmove(bytes_ + tail + extra, bytes_ + tail, newLength - tail - extra);
    length_ = newLength;
  }
  std::memcpy(bytes_ + kCountAt, digits, count);
}
