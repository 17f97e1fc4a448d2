/*
 * Keeps the output text file in one fixed buffer of kSize bytes. The constructor writes the first
 * line with its page count left blank. AddText decodes each literal straight into place and keeps
 * it only when it fits whole. SetPageCount can be called at any point to fill in the count, and
 * Write sends every byte held.
 */
#include "markglean/textfile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "markglean/escapes.h"
#include "platform/files.h"

namespace {

// "Pages:", a space, a field of seven characters, CR LF.
constexpr std::string_view kFirstLine = "Pages:        \r\n";
// The count field starts after "Pages:" and its space, so a count of up to seven digits overwrites
// blanks and moves nothing.
constexpr std::size_t kCountAt = 7;
constexpr std::size_t kCountField = 7;
static_assert(kFirstLine.size() == kCountAt + kCountField + 2);

}  // namespace

TextFile::TextFile() {
  for (char c : kFirstLine) Add(static_cast<std::uint8_t>(c));
}

bool TextFile::AddText(std::span<const std::uint8_t> text, Lead lead, bool leadWhenEmpty,
                       Decoder decode) {
  std::string_view leadBytes;
  // The comparison is on an unsigned byte, so bytes 128 to 255 also get a space, while a space or
  // a line break ends the file without one.
  if (lead == Lead::kSpace && length_ > 0 && bytes_[length_ - 1] > 32) leadBytes = " ";
  if (lead == Lead::kLineBreak) leadBytes = "\r\n";
  // The text is decoded straight into place, after room for the lead.
  const std::size_t room = kSize - length_;
  // Capping the skip keeps the decode target inside the buffer. With 8191 bytes held and a
  // line-break lead, room and skip are both 1, so the decoder gets zero bytes.
  const std::size_t skip = std::min(leadBytes.size(), room);
  const Decoded decoded = decode(text, {bytes_ + length_ + skip, room - skip});
  // Text the decoder could not take in full leaves length_ unchanged, so the bytes it wrote past
  // the end are ignored.
  if (decoded.used < text.size()) return false;
  if (decoded.length == 0 && !leadWhenEmpty) return true;
  // This is reached only for text that decoded to nothing. For example, with 8192 bytes held, an
  // empty text with a space lead has room 0 and fails here.
  if (leadBytes.size() > room) return false;
  std::copy(leadBytes.begin(), leadBytes.end(), bytes_ + length_);
  length_ += leadBytes.size() + decoded.length;
  return true;
}

void TextFile::SetPageCount(std::int64_t pages) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, pages).ptr;
  const std::size_t count = static_cast<std::size_t>(end - digits);
  // Ten million has eight digits, so extra is 1. The bytes from the CR onward shift right by one,
  // and when the buffer is full the last byte drops.
  if (count > kCountField) {
    const std::size_t extra = count - kCountField;
    const std::size_t tail = kCountAt + kCountField;  // the CR
    const std::size_t newLength = std::min(length_ + extra, kSize);
    std::memmove(bytes_ + tail + extra, bytes_ + tail, newLength - tail - extra);
    length_ = newLength;
  }
  // A shorter count leaves the rest of the field blank; a count of 3 gives "Pages: 3      ".
  std::memcpy(bytes_ + kCountAt, digits, count);
}

int TextFile::Write(int fd) const {
  std::size_t done = 0;
  // Only the error code is returned; the count of bytes already written is not.
  return sys::WriteAll(fd, bytes_, length_, &done);
}
