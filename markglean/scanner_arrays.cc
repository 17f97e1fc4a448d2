// Arrays of strings and numbers, as producers write kerned text
// ("[(<M)4(AR)-3(KGLEAN>)]TJ"): the piece holds such an array whole from
// its "[", and at its "]" the texts of its strings, joined, are taken as
// the text of one literal. An array with any other element is read as any
// other bytes, each string on its own. Also the end of a stream's page
// content, which the scanner reads as PostScript.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "markglean/escapes.h"
#include "markglean/scanner.h"
#include "markglean/syntax.h"

namespace {

bool IsNumberByte(std::uint8_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// A string's text may begin a keyword, or is hex, which any byte may be.
bool MayBeginKeyword(std::span<const std::uint8_t> text, bool hex) {
  return hex || (!text.empty() && (text[0] == '<' || text[0] == '\\'));
}

}  // namespace

// "[" outside, about to join the piece, which it begins.
bool Scanner::OpenArray() {
  if (!copy_->Settle()) return false;
  copy_->Hold();
  copy_->Keep();
  inArray_ = true;
  arrayStringOpen_ = false;
  arrayAt_ = Offset(at_);
  arrayStrings_ = 0;
  elementEnd_ = 1;
  markerInLiteral_ = false;
  return true;
}

// The array's bytes from the end of its last element up to `end`, in the
// piece, are white space and numbers.
bool Scanner::ArrayGapHoldsNumbers(std::size_t end) const {
  const std::uint8_t* piece = copy_->piece();
  for (std::size_t i = elementEnd_; i < end; ++i)
    if (!IsWhite(piece[i]) && !IsNumberByte(piece[i])) return false;
  return true;
}

// A string begins in the array, with its "(" about to join the piece or
// its "<" the last byte there: true when it is one of the array's
// strings, false when the array is to be read as other bytes.
bool Scanner::ArrayString() {
  const bool hex = mode_ == Mode::kHexString;
  const std::size_t begin = copy_->pieceLength() - (hex ? 1 : 0);
  if (arrayStrings_ == kArrayStrings || !ArrayGapHoldsNumbers(begin)) return false;
  strings_[arrayStrings_] = {static_cast<std::uint16_t>(begin), 0, hex};
  arrayStringOpen_ = true;
  if (!hex) {
    mode_ = Mode::kLiteral;
    literalAt_ = Offset(at_);
  }
  return true;
}

// The string's ")" or ">" is the piece's last byte.
void Scanner::ArrayStringClosed() {
  elementEnd_ = copy_->pieceLength();
  strings_[arrayStrings_++].end = static_cast<std::uint16_t>(elementEnd_);
  arrayStringOpen_ = false;
}

// "]" is the piece's last byte.
bool Scanner::CloseArray() {
  if (!ArrayGapHoldsNumbers(copy_->pieceLength() - 1)) return FlushArray();
  inArray_ = false;
  KernedText();
  copy_->Release();
  return copy_->Settle();
}

// The texts of the array's strings decoded, joined, into joined_, the
// string still open included, up to `most` bytes; returns how many.
std::size_t Scanner::JoinTexts(std::size_t most) {
  std::size_t n = 0;
  const std::uint8_t* piece = copy_->piece();
  const std::size_t strings = arrayStrings_ + (arrayStringOpen_ ? 1 : 0);
  for (std::size_t k = 0; k < strings && n < most; ++k) {
    const Copy::String& s = strings_[k];
    const std::size_t end = k < arrayStrings_ ? s.end - 1u : copy_->pieceLength();
    const std::span<const std::uint8_t> text(piece + s.begin + 1, end - s.begin - 1);
    n += (s.hex ? DecodeHex : DecodeText)(text, {joined_ + n, most - n}).length;
  }
  return n;
}

// An array of strings and numbers has ended: the texts of its strings,
// joined, are one literal's, and when that is emptied, every string is.
void Scanner::KernedText() {
  bool mayMark = markerInLiteral_ || marked_.extracting() || marked_.splitting();
  for (std::size_t k = 0; k < arrayStrings_ && !mayMark; ++k) {
    const Copy::String& s = strings_[k];
    mayMark = MayBeginKeyword({copy_->piece() + s.begin + 1, s.end - s.begin - 2u}, s.hex);
  }
  if (arrayStrings_ == 0 || !mayMark) return;
  const std::size_t n = JoinTexts(sizeof joined_);
  const bool empty = marked_.Literal({joined_, n}, DecodeNone);
  AfterUnit(arrayAt_);
  if (markerInLiteral_ && !marked_.acted()) Stray(markerInLiteralAt_, nullptr);
  if (empty) copy_->EmptyStrings({strings_, arrayStrings_}, inContent_);
}

// The array is not kerned text, or is too long to hold: its strings are
// taken each on its own, as outside an array, and the piece made final
// but for a string still open, or the last `keep` bytes.
bool Scanner::FlushArray(std::size_t keep) {
  inArray_ = false;
  std::size_t emptied = 0;
  constexpr std::string_view kMarker = "MARKGLEAN";
  for (std::size_t k = 0; k < arrayStrings_; ++k) {
    const Copy::String s = strings_[k];
    const std::span<const std::uint8_t> text(copy_->piece() + s.begin + 1, s.end - s.begin - 2u);
    const std::uint64_t at = arrayAt_ + s.begin;
    bool acted = false;
    if (marked_.extracting() || marked_.splitting() || MayBeginKeyword(text, s.hex)) {
      if (marked_.Literal(text, s.hex ? DecodeHex : DecodeText)) strings_[emptied++] = s;
      acted = marked_.acted();
      AfterUnit(at);
    }
    if (!markerInLiteral_ || s.hex || acted) continue;
    const auto found = std::search(text.begin(), text.end(), kMarker.begin(), kMarker.end());
    if (found != text.end())
      Stray(at + 1 + static_cast<std::uint64_t>(found - text.begin()), nullptr);
  }
  if (arrayStringOpen_) keep = copy_->pieceLength() - strings_[arrayStrings_].begin;
  copy_->EmptyStrings({strings_, emptied}, inContent_);
  copy_->Release();
  if (!copy_->SettleAllBut(keep)) return false;
  if (arrayStringOpen_) {
    // The string open goes on as one outside an array.
    arrayStringOpen_ = false;
    copy_->Hold();
    copy_->Keep();
  }
  return true;
}

// The piece is full with the array: it cannot be held whole, and its
// strings are taken each on its own. Its joined text may begin with a
// keyword split across them: then the array is a doubt, and a strict
// copy ends before it.
bool Scanner::ArrayTooLong() {
  if (JoinTexts(1) == 1 && joined_[0] == '<') {
    if (!doubts_.longArray) {
      doubts_.longArray = true;
      doubts_.arrayAt = arrayAt_;
    }
    copy_->Freeze(nullptr);
  }
  return FlushArray();
}

// A literal or an array of kerned text, starting at `at`, was taken: a
// keyword split across literals began or ended there.
void Scanner::AfterUnit(std::uint64_t at) {
  if (marked_.split() == MarkedText::Split::kBegan) splitAt_ = at;
  if (marked_.split() == MarkedText::Split::kEnded) Stray(splitAt_, nullptr);
}

// The stream's page content has ended: a string, comment or array still
// open ends with it, as it is.
bool Scanner::EndContent() {
  if (inArray_ && !FlushArray()) return false;
  inContent_ = false;
  const Mode mode = mode_;
  mode_ = Mode::kOutside;
  pending_ = Pending::kNone;
  pendingBeforeComment_ = Pending::kNone;
  run_ = 0;
  currentfileBeforeComment_ = false;
  switch (mode) {
    case Mode::kLiteral:
    case Mode::kHexString:
      if (markerInLiteral_) Stray(markerInLiteralAt_, nullptr);
      break;
    case Mode::kComment:
      if (!cut_) TestComment();
      announced_ = 0;
      break;
    case Mode::kData:
    case Mode::kOutside:
      return true;
  }
  cut_ = false;
  escape_ = false;
  copy_->Release();
  return copy_->Settle();
}
