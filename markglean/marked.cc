#include "markglean/marked.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "markglean/escapes.h"

namespace {

constexpr std::string_view kStart = "<MARKGLEAN>";
constexpr std::string_view kEnd = "</MARKGLEAN>";
constexpr std::string_view kNewline = "<NEWLINE>";

}  // namespace

// The keyword that the decoded text of a literal begins with, and how
// many bytes of `text` it took.
MarkedText::Keyword MarkedText::KeywordOf(std::span<const std::uint8_t> text,
                                          std::size_t* after) const {
  // Only "<" or an escape can begin a keyword: most literals are ruled out
  // without decoding.
  if (text.empty() || (decode_ == DecodeText && text[0] != '<' && text[0] != '\\'))
    return Keyword::kNone;
  std::uint8_t head[kEnd.size()];
  const Decoded decoded = decode_(text, std::span(head));
  const std::string_view got(reinterpret_cast<const char*>(head), decoded.length);
  for (const auto& [keyword, word] :
       {std::pair{Keyword::kStart, kStart}, std::pair{Keyword::kEnd, kEnd},
        std::pair{Keyword::kNewline, kNewline}}) {
    if (!got.starts_with(word)) continue;
    *after = decode_(text, std::span(head, word.size())).used;
    return keyword;
  }
  return Keyword::kNone;
}

// Follows a start or end keyword spelt across literals: `text` is the
// literal's, held whole.
void MarkedText::FollowSplit(std::span<const std::uint8_t> text) {
  split_ = Split::kNone;
  if (splitLength_ == 0 &&
      (text.empty() || (decode_ == DecodeText && text[0] != '<' && text[0] != '\\')))
    return;
  std::uint8_t joined[sizeof splitText_];
  std::copy_n(splitText_, splitLength_, joined);
  const std::span<std::uint8_t> room(joined + splitLength_, sizeof joined - splitLength_);
  const Decoded decoded = decode_(text, room);
  const std::string_view got(reinterpret_cast<const char*>(joined), splitLength_ + decoded.length);
  const bool whole = decoded.used == text.size();  // the literal is all in `got`
  const bool continued = splitLength_ > 0;
  splitLength_ = 0;
  for (const std::string_view word : {kStart, kEnd}) {
    if (continued && got.starts_with(word)) {
      split_ = Split::kEnded;
      return;
    }
    if (whole && !got.empty() && got.size() < word.size() && word.starts_with(got)) {
      std::copy(got.begin(), got.end(), splitText_);
      splitLength_ = got.size();
      if (!continued) split_ = Split::kBegan;
      return;
    }
  }
  // Not a keyword's beginning joined to those before: it may begin one.
  if (continued) FollowSplit(text);
}

void MarkedText::LongLiteral(std::span<const std::uint8_t> head, Decoder decode) {
  decode_ = decode;
  splitLength_ = 0;
  split_ = Split::kNone;
  std::size_t after = 0;
  const Keyword keyword = KeywordOf(head, &after);
  acted_ = keyword == Keyword::kStart || keyword == Keyword::kEnd;
  switch (keyword) {
    case Keyword::kStart:
      reporter_->Say(kStart);
      extracting_ = true;
      break;
    case Keyword::kEnd:
      reporter_->Say(kEnd);
      if (extracting_) ++leftInCopy_;
      extracting_ = false;
      return;
    case Keyword::kNewline:
      if (!extracting_) text_->AddLineBreak();
      break;
    case Keyword::kNone:
      break;
  }
  if (extracting_) ++leftInCopy_;
}

// Adds the text of a marked literal to the text file; false, and the
// literal counted as kept in the copy, when it does not fit.
bool MarkedText::Extract(std::span<const std::uint8_t> text, TextFile::Lead lead,
                         bool leadWhenEmpty) {
  if (text_->AddText(text, lead, leadWhenEmpty, decode_)) return true;
  ++leftInCopy_;
  return false;
}

bool MarkedText::Literal(std::span<const std::uint8_t> text, Decoder decode) {
  decode_ = decode;
  FollowSplit(text);
  std::size_t at = 0;
  const Keyword keyword = KeywordOf(text, &at);
  acted_ = keyword == Keyword::kStart || keyword == Keyword::kEnd;
  const std::span<const std::uint8_t> after = text.subspan(at);
  bool empty = false;
  switch (keyword) {
    case Keyword::kStart:
      reporter_->Say(kStart);
      extracting_ = true;
      empty = Extract(after, TextFile::Lead::kSpace, false);
      break;
    case Keyword::kEnd:
      reporter_->Say(kEnd);
      // Text after the end keyword closes the region; outside one it
      // stays where it is.
      empty = after.empty() || (extracting_ && Extract(after, TextFile::Lead::kSpace, false));
      extracting_ = false;
      break;
    case Keyword::kNewline:
      if (after.empty() || !extracting_) {
        text_->AddLineBreak();
        empty = extracting_;
      } else {
        empty = Extract(after, TextFile::Lead::kLineBreak, true);
      }
      break;
    case Keyword::kNone:
      empty = extracting_ && Extract(text, TextFile::Lead::kSpace, true);
      break;
  }
  return empty;
}
