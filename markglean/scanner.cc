#include "markglean/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#if MARKGLEAN_SSE2_SCAN
#include <emmintrin.h>
#endif

#include "markglean/escapes.h"

namespace {

constexpr std::string_view kStart = "<MARKGLEAN>";
constexpr std::string_view kEnd = "</MARKGLEAN>";
constexpr std::string_view kNewline = "<NEWLINE>";
constexpr std::string_view kPageComment = "%%Page:";
constexpr std::string_view kBeginData = "%%BeginData:";
constexpr std::string_view kBeginBinary = "%%BeginBinary:";
constexpr std::string_view kCurrentfile = "currentfile";
constexpr std::string_view kAscii85 = "ASCII85Decode";
constexpr std::string_view kHex = "ASCIIHexDecode";
constexpr std::string_view kFilter = "filter";

// PostScript's white space, and the bytes that end a name or a number.
bool IsWhite(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDelimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool IsRegular(std::uint8_t c) { return !IsWhite(c) && !IsDelimiter(c); }

bool Is(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// The widest vectors this build has a path for.
constexpr cpu::Vectors kBuilt =
#if MARKGLEAN_AVX2_SCAN
    cpu::Vectors::kAvx2;
#elif MARKGLEAN_SSE2_SCAN
    cpu::Vectors::kSse2;
#else
    cpu::Vectors::kNone;
#endif

// The widest path this build has within `vectors`: SSSE3's shuffles add
// nothing to the scan, which takes SSE2's path there.
cpu::Vectors PathWithin(cpu::Vectors vectors) {
  const cpu::Vectors within = std::min(vectors, kBuilt);
  return within == cpu::Vectors::kSsse3 ? cpu::Vectors::kSse2 : within;
}

}  // namespace

Scanner::Scanner(Copy* copy, TextFile* text, Reporter* reporter, cpu::Vectors vectors)
    : copy_(copy), text_(text), reporter_(reporter), vectors_(PathWithin(vectors)) {}

bool Scanner::Feed(std::uint8_t c) {
  if (mode_ == Mode::kOutside && pending_ != Pending::kNone && Pursue(c)) {
    ++run_;
    return copy_->Append(c);
  }
  switch (mode_) {
    case Mode::kOutside:
      return Outside(c);
    case Mode::kLiteral:
      return InLiteral(c);
    case Mode::kComment:
      return InComment(c);
    case Mode::kData:
      return InData(c);
  }
  return true;
}

bool Scanner::Outside(std::uint8_t c) {
  switch (c) {
    // A boundary makes the piece final, so that the "(" or "%" begins the
    // next one.
    case '(':
      if (!copy_->Settle()) return false;
      mode_ = Mode::kLiteral;
      depth_ = 1;
      break;
    case '%':
      if (!copy_->Settle()) return false;
      mode_ = Mode::kComment;
      announced_ = 0;
      break;
    case '{':
      ++procedures_;
      break;
    case '}':
      if (procedures_ > 0) --procedures_;
      break;
    case '<':
      pending_ = Pending::kLess;
      break;
    case '/':
      // Data read through a filter on currentfile follows the job's own
      // code; inside a procedure body the filter is only being defined.
      if (procedures_ == 0 && FollowsCurrentfile(run_)) {
        pending_ = Pending::kName;
        wordLength_ = 0;
      }
      break;
  }
  ++run_;
  return copy_->Append(c);
}

// Goes on with a token that may begin data: true when c is an ordinary
// byte of it, false when c is to be scanned as usual (and may be the
// first byte of data that the token began).
bool Scanner::Pursue(std::uint8_t c) {
  const Pending pending = pending_;
  pending_ = Pending::kNone;
  switch (pending) {
    case Pending::kNone:
      return false;
    case Pending::kLess:
      if (c == '~') StartData(DataEnd::kAscii85, 0);  // an ASCII85 string
      return c == '~' || c == '<';                    // or a dictionary's "<<"
    case Pending::kName:
    case Pending::kWord:
      if (IsRegular(c)) {
        if (wordLength_ == sizeof word_) return true;  // too long to be awaited
        word_[wordLength_++] = c;
        pending_ = pending;
        return true;
      }
      if (pending == Pending::kWord) {
        if (Is({word_, wordLength_}, kFilter)) StartData(pendingEnd_, 0);
        return false;
      }
      if (Is({word_, wordLength_}, kAscii85)) {
        pendingEnd_ = DataEnd::kAscii85;
      } else if (Is({word_, wordLength_}, kHex)) {
        pendingEnd_ = DataEnd::kHex;
      } else {
        return false;
      }
      if (!IsWhite(c)) return false;
      pending_ = Pending::kGap;
      return true;
    case Pending::kGap:
      if (IsWhite(c)) {
        pending_ = Pending::kGap;
        return true;
      }
      if (!IsRegular(c)) return false;
      word_[0] = c;
      wordLength_ = 1;
      pending_ = Pending::kWord;
      return true;
  }
  return false;
}

// The name whose "/" comes next follows the operator currentfile, seen
// among the last bytes of this stretch outside literals and comments, of
// which there are `run`.
bool Scanner::FollowsCurrentfile(std::uint64_t run) const {
  const std::span<const std::uint8_t> recent =
      copy_->Recent(static_cast<std::size_t>(std::min<std::uint64_t>(run, Copy::kHistory)));
  std::size_t end = recent.size();
  while (end > 0 && IsWhite(recent[end - 1])) --end;
  if (end < kCurrentfile.size()) return false;
  const std::size_t at = end - kCurrentfile.size();
  if (!Is(recent.subspan(at, kCurrentfile.size()), kCurrentfile)) return false;
  if (at == 0) return recent.size() == run;  // the stretch begins with it
  const std::uint8_t before = recent[at - 1];
  return before != '/' && !IsRegular(before);
}

void Scanner::StartData(DataEnd end, std::uint64_t count) {
  mode_ = Mode::kData;
  dataEnd_ = end;
  remaining_ = count;
  tilde_ = false;
  skipLf_ = false;
}

void Scanner::EndData() {
  mode_ = Mode::kOutside;
  run_ = 0;
}

bool Scanner::InData(std::uint8_t c) {
  if (!copy_->Append(c)) return false;
  if (skipLf_) {
    skipLf_ = false;
    if (c == '\n') return true;
  }
  switch (dataEnd_) {
    case DataEnd::kAscii85:
      if (tilde_ && c == '>') EndData();
      tilde_ = c == '~';
      break;
    case DataEnd::kHex:
      if (c == '>') EndData();
      break;
    case DataEnd::kBytes:
      if (--remaining_ == 0) EndData();
      break;
    case DataEnd::kLines:
      if (c != '\r' && c != '\n') break;
      if (--remaining_ == 0) {
        EndData();
      } else {
        skipLf_ = c == '\r';
      }
      break;
  }
  return true;
}

// The keyword that the decoded text of a literal begins with, and how
// many bytes of `text` it took.
Scanner::Keyword Scanner::KeywordOf(std::span<const std::uint8_t> text, std::size_t* after) const {
  // Only "<" or an escape can begin a keyword: most literals are ruled out
  // without decoding.
  if (text.empty() || (text[0] != '<' && text[0] != '\\')) return Keyword::kNone;
  std::uint8_t head[kEnd.size()];
  const Decoded decoded = DecodeText(text, head);
  const std::string_view got(reinterpret_cast<const char*>(head), decoded.length);
  for (const auto& [keyword, word] :
       {std::pair{Keyword::kStart, kStart}, std::pair{Keyword::kEnd, kEnd},
        std::pair{Keyword::kNewline, kNewline}}) {
    if (!got.starts_with(word)) continue;
    *after = DecodeText(text, std::span(head, word.size())).used;
    return keyword;
  }
  return Keyword::kNone;
}

// A literal longer than a piece cannot be emptied, since its beginning is
// about to be written, nor can its text be held: its keyword acts, and it
// passes unchanged.
void Scanner::CutLiteral() {
  std::size_t after = 0;
  switch (KeywordOf({copy_->piece() + 1, copy_->pieceLength() - 1}, &after)) {
    case Keyword::kStart:
      reporter_->Say(kStart);
      extracting_ = true;
      break;
    case Keyword::kEnd:
      reporter_->Say(kEnd);
      if (extracting_) ++kept_;
      extracting_ = false;
      return;
    case Keyword::kNewline:
      if (!extracting_) text_->AddLineBreak();
      break;
    case Keyword::kNone:
      break;
  }
  if (extracting_) ++kept_;
}

// Adds the text of a marked literal to the text file; false, and the
// literal counted as kept in the copy, when it does not fit.
bool Scanner::Extract(std::span<const std::uint8_t> text, TextFile::Lead lead, bool leadWhenEmpty) {
  if (text_->AddText(text, lead, leadWhenEmpty)) return true;
  ++kept_;
  return false;
}

// The literal held whole in the piece has ended: its keyword acts, and
// its text goes to the text file while extraction is on. Emptied are the
// literals whose text went there and keyword literals with nothing after
// the keyword.
bool Scanner::EndLiteral() {
  const std::span<const std::uint8_t> text(copy_->piece() + 1, copy_->pieceLength() - 2);
  // Most literals stand outside a region and begin with no keyword.
  if (!extracting_ && !text.empty() && text[0] != '<' && text[0] != '\\') return copy_->Settle();
  std::size_t at = 0;
  const Keyword keyword = KeywordOf(text, &at);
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
  if (empty) copy_->ReplacePiece("()");
  return copy_->Settle();
}

bool Scanner::InLiteral(std::uint8_t c) {
  if (copy_->room() == 0 && !cut_) {
    CutLiteral();
    cut_ = true;
  }
  if (!copy_->Append(c)) return false;
  if (escape_) {
    escape_ = false;  // c is escaped, whatever it is
    return true;
  }
  if (c == '\\') {
    escape_ = true;
  } else if (c == '(') {
    ++depth_;
  } else if (c == ')' && --depth_ == 0) {
    return CloseLiteral();
  }
  return true;
}

// The literal's closing ")" is in the piece.
bool Scanner::CloseLiteral() {
  mode_ = Mode::kOutside;
  run_ = 0;
  if (!cut_) return EndLiteral();
  cut_ = false;
  return copy_->Settle();
}

// Tests the comment in the piece, from its "%": a page comment, or one
// that announces data after its line ("%%BeginData: n [type [Bytes|Lines]]",
// "%%BeginBinary: n").
void Scanner::TestComment() {
  // The three begin with "%%" and part at the next byte: most comments
  // are ruled out, or taken, at one test.
  const std::uint8_t next = copy_->pieceLength() > 2 ? copy_->piece()[2] : 0;
  if (next == 'P' && copy_->PieceHas(kPageComment, 0)) ++pages_;
  if (next != 'B') return;
  const bool data = copy_->PieceHas(kBeginData, 0);
  if (!data && !copy_->PieceHas(kBeginBinary, 0)) return;
  std::size_t i = data ? kBeginData.size() : kBeginBinary.size();
  bool lines = false;
  const std::uint8_t* p = copy_->piece();
  const std::size_t n = copy_->pieceLength();
  auto skipWhite = [&] {
    while (i < n && IsWhite(p[i])) ++i;
  };
  auto word = [&] {
    const std::size_t from = i;
    while (i < n && !IsWhite(p[i])) ++i;
    return std::span(p + from, i - from);
  };
  skipWhite();
  std::uint64_t count = 0;
  const std::size_t digits = i;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 10 - 1;
    count = count < kMost ? count * 10 + (p[i] - '0') : kMost;
  }
  if (i == digits) return;
  if (data) {
    skipWhite();
    word();  // the type: Hex, Binary or ASCII
    skipWhite();
    lines = Is(word(), "Lines");
  }
  announced_ = count;
  announcedEnd_ = lines ? DataEnd::kLines : DataEnd::kBytes;
}

bool Scanner::InComment(std::uint8_t c) {
  // The tests read the comment's beginning, so a comment longer than a
  // piece is tested before its beginning becomes final.
  if (copy_->room() == 0 && !cut_) {
    TestComment();
    cut_ = true;
  }
  if (!copy_->Append(c)) return false;
  if (c != '\n' && c != '\r') return true;
  if (!cut_) TestComment();
  cut_ = false;
  mode_ = Mode::kOutside;
  run_ = 0;
  if (announced_ > 0) {
    // Counted from the byte after the line's end, CR LF included.
    StartData(announcedEnd_, announced_);
    skipLf_ = c == '\r';
  }
  return copy_->Settle();
}

bool Scanner::WriteFinal() {
  // Outside and in data no byte ever changes; in a literal or a comment
  // not yet cut, the piece may.
  const bool pieceFinal = mode_ == Mode::kOutside || mode_ == Mode::kData || cut_;
  if (pieceFinal && !copy_->Settle()) return false;
  return copy_->Write();
}

#include "markglean/scanner_run.h"

// One byte at a time: the loop for processors without vectors, and for
// tests that run it on those with them.
struct Scanner::PlainBytes {
  static constexpr bool kChunks = false;
  template <std::uint8_t... bytes>
  static std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
    std::size_t i = 0;
    while (i < limit && ((p[i] != bytes) && ...)) ++i;
    return i;
  }
};

#if MARKGLEAN_SSE2_SCAN
// Sixteen bytes at a time, with SSE2, which every x86-64 processor has.
struct Scanner::Sse2Chunks {
  static constexpr bool kChunks = true;

  // Index of the first byte in p[0, limit) that is one of `bytes`, or
  // limit.
  template <std::uint8_t... bytes>
  static std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
    auto hitsAt = [](const std::uint8_t* at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i any = (_mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(bytes))) | ...);
      return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    return FindVectors<16>(p, limit, hitsAt, [](std::uint8_t c) { return ((c == bytes) || ...); });
  }

  // Copies 64 bytes from p to `out` and returns a mask of those that may
  // change the state, outside or in a literal: parentheses, backslashes,
  // braces and the bytes that begin a comment, a name or data.
  static std::uint64_t CopyChunk(const std::uint8_t* p, std::uint8_t* out) {
    std::uint64_t bits = 0;
    for (int at = 0; at < 64; at += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), w);
      // "(" and ")" in one comparison: they differ in the lowest bit alone.
      const __m128i any =
          _mm_cmpeq_epi8(w | _mm_set1_epi8(1), _mm_set1_epi8(')')) |
          _mm_cmpeq_epi8(w, _mm_set1_epi8('\\')) | _mm_cmpeq_epi8(w, _mm_set1_epi8('%')) |
          _mm_cmpeq_epi8(w, _mm_set1_epi8('/')) | _mm_cmpeq_epi8(w, _mm_set1_epi8('<')) |
          _mm_cmpeq_epi8(w, _mm_set1_epi8('{')) | _mm_cmpeq_epi8(w, _mm_set1_epi8('}'));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(any))) << at;
    }
    return bits;
  }
};
#endif

#if MARKGLEAN_AVX2_SCAN
// Built in scanner_avx2.cc, for processors that have AVX2.
extern template bool Scanner::ScanBlockWith<Scanner::Avx2Chunks>(const std::uint8_t* block,
                                                                 std::size_t n);
#endif

bool Scanner::ScanBlock(const std::uint8_t* block, std::size_t n) {
  switch (vectors_) {
#if MARKGLEAN_AVX2_SCAN
    case cpu::Vectors::kAvx2:
      return ScanBlockWith<Avx2Chunks>(block, n);
#endif
#if MARKGLEAN_SSE2_SCAN
    case cpu::Vectors::kSse2:
      return ScanBlockWith<Sse2Chunks>(block, n);
#endif
    default:
      return ScanBlockWith<PlainBytes>(block, n);
  }
}
