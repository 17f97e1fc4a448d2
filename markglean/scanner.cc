#include "markglean/scanner.h"

#include <bit>
#include <string_view>
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view kStart = "<MARKGLEAN>";
constexpr std::string_view kEnd = "</MARKGLEAN>";
constexpr std::string_view kNewline = "<NEWLINE>";
constexpr std::string_view kPageComment = "%%Page:";

// Index of the first byte in p[0, limit) that is a or b, or limit:
// sixteen bytes at a time where SSE2 is there, the rest one by one.
template <std::uint8_t a, std::uint8_t b>
std::size_t FindEither(const std::uint8_t* p, std::size_t limit) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  auto hitsAt = [&](std::size_t at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, va), _mm_cmpeq_epi8(w, vb))));
  };
  for (; i + 16 <= limit; i += 16) {
    if (const unsigned hits = hitsAt(i); hits != 0) return i + std::countr_zero(hits);
  }
  if (i < limit && limit >= 16) {
    // The last sixteen bytes, overlapping those already found clear.
    const std::size_t at = limit - 16;
    const unsigned hits = hitsAt(at) & (~0u << (i - at));
    return hits != 0 ? at + std::countr_zero(hits) : limit;
  }
#endif
  while (i < limit && p[i] != a && p[i] != b) ++i;
  return i;
}

}  // namespace

// Tests the literal whose "(" is the first byte of the piece for the
// keywords and acts on the one it begins with.
Scanner::Keyword Scanner::ActOnKeyword() {
  if (copy_->pieceLength() < 2 || copy_->piece()[1] != '<') return Keyword::kNone;
  if (copy_->PieceHas(kStart, 1)) {
    extracting_ = true;
    reporter_->Say(kStart);
    return Keyword::kStart;
  }
  if (copy_->PieceHas(kEnd, 1)) {
    extracting_ = false;
    reporter_->Say(kEnd);
    return Keyword::kEnd;
  }
  if (copy_->PieceHas(kNewline, 1)) {
    text_->Add('\r');
    text_->Add('\n');
    return Keyword::kNewline;
  }
  return Keyword::kNone;
}

// The literal held whole in the piece has ended: its keyword acts, and
// while extraction is on its text goes to the text file and it is emptied.
bool Scanner::EndLiteral() {
  switch (ActOnKeyword()) {
    case Keyword::kEnd:
      EmptyLiteral();
      break;
    case Keyword::kStart:
    case Keyword::kNewline:
      break;
    case Keyword::kNone:
      if (extracting_) {
        text_->AddSeparator();
        text_->AddLiteral({copy_->piece(), copy_->pieceLength()});
      }
      break;
  }
  if (extracting_) EmptyLiteral();
  return copy_->Settle();
}

void Scanner::EndComment() {
  if (copy_->PieceHas(kPageComment, 0)) ++pages_;
}

bool Scanner::InLiteral(std::uint8_t c) {
  // A literal longer than a piece: its keywords act while its beginning
  // is still here; after that it passes unchanged and unexamined.
  if (copy_->room() == 0 && !cut_) {
    ActOnKeyword();
    cut_ = true;
  }
  if (!copy_->Append(c)) return false;
  if (c == ')' && !inEscape_) {
    inLiteral_ = false;
    const bool whole = !cut_;
    cut_ = false;
    return whole ? EndLiteral() : copy_->Settle();
  }
  if (c == '\\' && !inEscape_) {
    inEscape_ = true;
  } else if (inEscape_ && c >= '0' && c <= '9') {
    if (++escapeDigits_ == 3) inEscape_ = false;
  } else {
    inEscape_ = false;  // c was the escaped byte, or an ordinary one
  }
  if (!inEscape_) escapeDigits_ = 0;
  return true;
}

bool Scanner::InComment(std::uint8_t c) {
  // The page test reads the comment's first seven bytes, so a comment
  // longer than a piece is tested before its beginning becomes final.
  if (copy_->room() == 0 && !cut_) {
    EndComment();
    cut_ = true;
  }
  if (!copy_->Append(c)) return false;
  if (c != '\n' && c != '\r') return true;
  if (!cut_) EndComment();
  inComment_ = false;
  cut_ = false;
  return copy_->Settle();
}

bool Scanner::Feed(std::uint8_t c) {
  if (inLiteral_) return InLiteral(c);
  if (inComment_) return InComment(c);
  // A boundary makes the piece final, so that the "(" or "%" begins the
  // next one.
  if (c == '(' || c == '%') {
    if (!copy_->Settle()) return false;
    inLiteral_ = c == '(';
    inComment_ = c == '%';
  }
  return copy_->Append(c);
}

// How many bytes from p on Feed would only append in the current mode,
// without meeting a full piece.
std::size_t Scanner::PlainRun(const std::uint8_t* p, std::size_t n) const {
  if (inEscape_) return 0;
  const std::size_t limit = n < copy_->room() ? n : copy_->room();
  if (inLiteral_) return FindEither<')', '\\'>(p, limit);
  if (inComment_) return FindEither<'\r', '\n'>(p, limit);
  return FindEither<'(', '%'>(p, limit);
}

bool Scanner::ScanBlock(const std::uint8_t* block, std::size_t n) {
  while (n > 0) {
    const std::size_t run = PlainRun(block, n);
    copy_->AppendRun(block, run);
    block += run;
    n -= run;
    if (n == 0) break;
    // A byte that changes state, or one that meets a full piece.
    if (!Feed(*block++)) return false;
    --n;
  }
  return true;
}
