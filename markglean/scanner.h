// The PostScript scanner: follows just enough syntax to know whether each
// byte stands outside, in a string literal or in a comment, acts on the
// marker keywords at the start of literals and counts page comments.
#ifndef MARKGLEAN_SCANNER_H
#define MARKGLEAN_SCANNER_H

#include <cstddef>
#include <cstdint>

#include "markglean/copy.h"
#include "markglean/textfile.h"
#include "platform/report.h"

class Scanner {
 public:
  // Every byte goes on to `copy`, marked text to `text`, and a console
  // line for each start and end marker to `reporter`.
  Scanner(Copy* copy, TextFile* text, Reporter* reporter)
      : copy_(copy), text_(text), reporter_(reporter) {}

  // Feeds one input byte through the scanner. False when a write of the
  // copy failed.
  bool Feed(std::uint8_t c);

  // Feeds a block of input bytes, with the same effect as Feed on each in
  // turn: runs of bytes that change no state go to the copy at once.
  bool ScanBlock(const std::uint8_t* block, std::size_t n);

  // The "%%Page:" comments seen so far.
  std::int64_t pages() const { return pages_; }

 private:
  enum class Keyword { kNone, kStart, kEnd, kNewline };

  Keyword ActOnKeyword();
  void EmptyLiteral() { copy_->ReplacePiece("()"); }
  bool EndLiteral();
  void EndComment();
  bool InLiteral(std::uint8_t c);
  bool InComment(std::uint8_t c);
  std::size_t PlainRun(const std::uint8_t* p, std::size_t n) const;

  Copy* copy_;
  TextFile* text_;
  Reporter* reporter_;
  std::int64_t pages_ = 0;  // wide enough that no input overflows it
  bool inLiteral_ = false;
  bool inComment_ = false;
  bool extracting_ = false;
  // Inside a literal, an escape has begun and is not complete: the
  // digits it has collected, 0 to 2 between bytes. Their values never
  // matter here, only where the escape ends.
  bool inEscape_ = false;
  int escapeDigits_ = 0;
  // The current literal or comment is longer than a piece: its beginning
  // is final, and the piece holds only a later part of it.
  bool cut_ = false;
};

#endif
