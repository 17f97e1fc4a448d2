/*
 * Classifies one comment of the job by its first bytes: a page begins, an embedded document or
 * data ends, or one begins, perhaps with a count of bytes or lines to follow. Prefixes are matched
 * byte for byte, so a longer comment such as "%%BeginDocument: x" matches too.
 */
#include "markglean/comments.h"

#include <limits>
#include <string_view>

#include "markglean/syntax.h"

namespace {

constexpr std::string_view kPageComment = "%%Page:";
constexpr std::string_view kBeginData = "%%BeginData:";
constexpr std::string_view kBeginBinary = "%%BeginBinary:";
constexpr std::string_view kBeginDocument = "%%BeginDocument";
constexpr std::string_view kEndDocument = "%%EndDocument";
constexpr std::string_view kEndData = "%%EndData";
constexpr std::string_view kEndBinary = "%%EndBinary";

bool Begins(std::span<const std::uint8_t> bytes, std::string_view text) {
  // Checking the size first keeps first() within the bytes given.
  return bytes.size() >= text.size() && Is(bytes.first(text.size()), text);
}

}  // namespace

CommentSays ReadComment(std::span<const std::uint8_t> comment) {
  CommentSays says;
  // The three begin with "%%" and part at the next byte: most comments
  // are ruled out, or taken, at one test.
  const std::uint8_t next = comment.size() > 2 ? comment[2] : 0;
  if (next == 'P' && Begins(comment, kPageComment)) says.page = true;
  if (next == 'E' &&
      (Begins(comment, kEndDocument) || Begins(comment, kEndData) || Begins(comment, kEndBinary)))
    says.nesting = -1;
  if (next != 'B') return says;
  if (Begins(comment, kBeginDocument)) says.nesting = 1;
  const bool data = Begins(comment, kBeginData);
  if (!data && !Begins(comment, kBeginBinary)) return says;
  // Data and binary raise the nesting even when no count follows; announced then stays 0.
  says.nesting = 1;
  std::size_t i = data ? kBeginData.size() : kBeginBinary.size();
  const std::size_t n = comment.size();
  auto skipWhite = [&] {
    while (i < n && IsWhite(comment[i])) ++i;
  };
  auto word = [&] {
    const std::size_t from = i;
    while (i < n && !IsWhite(comment[i])) ++i;
    return comment.subspan(from, i - from);
  };
  skipWhite();
  std::uint64_t count = 0;
  const std::size_t digits = i;
  for (; i < n && comment[i] >= '0' && comment[i] <= '9'; ++i) {
    // The count saturates: below kMost, count * 10 + 9 cannot overflow, and once at kMost it stays
    // there.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 10 - 1;
    count = count < kMost ? count * 10 + (comment[i] - '0') : kMost;
  }
  if (i == digits) return says;
  if (data) {
    skipWhite();
    word();  // the type: Hex, Binary or ASCII
    skipWhite();
    // "%%BeginData: 120 Hex Lines" gives announced 120 and lines true; without a third word the
    // count is in bytes.
    says.lines = Is(word(), "Lines");
  }
  says.announced = count;
  return says;
}
