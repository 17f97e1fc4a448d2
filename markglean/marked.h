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

  // A keyword that producers split at kerning pairs into literals of their
  // own ("(<M)" then "(ARKGLEAN>)", as pdftops writes kerned text) acts in
  // none of them. The last literal began a start or end keyword that it
  // does not hold whole (kBegan), or ended one that literals before it
  // began (kEnded): its bytes MARKGLEAN are in no marker that acted.
  enum class Split { kNone, kBegan, kEnded };
  Split split() const { return split_; }
  // A keyword's beginning waits for the next literal.
  bool splitting() const { return splitLength_ > 0; }
  // A marked region is open: its end keyword has not come yet.
  bool extracting() const { return extracting_; }
  // Marked literals left in the copy unchanged because their text did not
  // fit in the text file.
  std::int64_t leftInCopy() const { return leftInCopy_; }

 private:
  enum class Keyword { kNone, kStart, kEnd, kNewline };
  Keyword KeywordOf(std::span<const std::uint8_t> text, std::size_t* after) const;
  bool Extract(std::span<const std::uint8_t> text, TextFile::Lead lead, bool leadWhenEmpty);
  void FollowSplit(std::span<const std::uint8_t> text);

  TextFile* text_;
  Reporter* reporter_;
  bool extracting_ = false;
  bool acted_ = false;
  Decoder decode_ = DecodeText;  // for the literal being taken
  std::int64_t leftInCopy_ = 0;
  Split split_ = Split::kNone;
  std::uint8_t splitText_[12];  // the decoded beginning of a keyword, literals joined
  std::size_t splitLength_ = 0;
};

#endif
