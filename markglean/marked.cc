#include "markglean/marked.h"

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

void MarkedText::LongLiteral(std::span<const std::uint8_t> head, Decoder decode) {
  decode_ = decode;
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
