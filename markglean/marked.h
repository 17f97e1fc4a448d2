// What the marker keywords at the start of string literals mean: a region
// of marked literals whose text goes to the text file, line breaks in it,
// and the console line of each start and end keyword.
#ifndef MARKGLEAN_MARKED_H
#define MARKGLEAN_MARKED_H

#include <cstdint>
#include <span>

#include "markglean/escapes.h"
#include "markglean/textfile.h"
#include "platform/report.h"

class MarkedText {
 public:
  // Marked text goes to `text`, a console line for each start and end
  // keyword to `reporter`.
  MarkedText(TextFile* text, Reporter* reporter) : text_(text), reporter_(reporter) {}

  // A literal held whole, `text` being the bytes between its parentheses:
  // its keyword acts, and its text goes to the text file while a region
  // is open. True when the literal is to be emptied in the copy: its text
  // went to the text file, or it is a keyword with nothing after it.
  // A hex string, `text` being its bytes between < and >, is taken alike
  // with `decode` DecodeHex.
  bool Literal(std::span<const std::uint8_t> text, Decoder decode = DecodeText);

  // A literal longer than the copy holds, of which `head` is the first
  // bytes after its "(": it cannot be emptied, since its beginning is about
  // to be written, nor can its text be held. Its keyword acts, and it
  // passes unchanged, counted among those left in the copy when marked.
  void LongLiteral(std::span<const std::uint8_t> head, Decoder decode = DecodeText);

  // The last literal's keyword, start or end, acted.
  bool acted() const { return acted_; }
  // A marked region is open: its end keyword has not come yet.
  bool extracting() const { return extracting_; }
  // Marked literals left in the copy unchanged because their text did not
  // fit in the text file.
  std::int64_t leftInCopy() const { return leftInCopy_; }

 private:
  enum class Keyword { kNone, kStart, kEnd, kNewline };
  Keyword KeywordOf(std::span<const std::uint8_t> text, std::size_t* after) const;
  bool Extract(std::span<const std::uint8_t> text, TextFile::Lead lead, bool leadWhenEmpty);

  TextFile* text_;
  Reporter* reporter_;
  bool extracting_ = false;
  bool acted_ = false;
  Decoder decode_ = DecodeText;  // for the literal being taken
  std::int64_t leftInCopy_ = 0;
};

#endif
