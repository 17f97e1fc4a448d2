#include "markglean/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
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

// Index of the first byte in p[0, limit) that is one of `bytes`, or
// limit: sixteen bytes at a time where SSE2 is there, the rest one by one.
template <std::uint8_t... bytes>
std::size_t FindAny(const std::uint8_t* p, std::size_t limit) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
  auto hitsAt = [&](std::size_t at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i any = (_mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(bytes))) | ...);
    return static_cast<unsigned>(_mm_movemask_epi8(any));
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
  while (i < limit && ((p[i] != bytes) && ...)) ++i;
  return i;
}

// Copies p[0, limit) to `out` up to and including the first byte that
// is one of `bytes`, and returns its index, or limit when there is none.
// Byte by byte: where SSE2 is there, it takes only what is too short for
// CopyChunk.
template <std::uint8_t... bytes>
std::size_t CopyUntilAny(const std::uint8_t* p, std::size_t limit, std::uint8_t* out) {
  for (std::size_t i = 0; i < limit; ++i) {
    out[i] = p[i];
    if (((p[i] == bytes) || ...)) return i;
  }
  return limit;
}

#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
// Copies 64 bytes from p to `out` and returns a mask of those that may
// change the state, outside or in a literal: parentheses, backslashes,
// braces and the bytes that begin a comment, a name or data.
std::uint64_t CopyChunk(const std::uint8_t* p, std::uint8_t* out) {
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
#endif

// In a literal, copies p[0, limit) to `out` up to and including the ")"
// that closes it, following escapes and inner levels (`depth` of them
// open) on the way, and returns that ")"'s index; or the index of a
// backslash whose escaped byte lies beyond the limit, copied but left to
// the caller; or limit. Byte by byte, as CopyUntilAny.
std::size_t CopyLiteral(const std::uint8_t* p, std::size_t limit, std::uint8_t* out,
                        std::uint64_t* depth) {
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t c = out[i] = p[i];
    if (c == '\\') {
      if (i + 1 == limit) return i;
      ++i;
      out[i] = p[i];
    } else if (c == '(') {
      ++*depth;
    } else if (c == ')' && --*depth == 0) {
      return i;
    }
  }
  return limit;
}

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

}  // namespace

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
      if (procedures_ == 0 && FollowsCurrentfile()) {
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
// among the last bytes of this stretch outside literals and comments.
bool Scanner::FollowsCurrentfile() const {
  const std::span<const std::uint8_t> recent =
      copy_->Recent(static_cast<std::size_t>(std::min<std::uint64_t>(run_, Copy::kHistory)));
  std::size_t end = recent.size();
  while (end > 0 && IsWhite(recent[end - 1])) --end;
  if (end < kCurrentfile.size()) return false;
  const std::size_t at = end - kCurrentfile.size();
  if (!Is(recent.subspan(at, kCurrentfile.size()), kCurrentfile)) return false;
  if (at == 0) return recent.size() == run_;  // the stretch begins with it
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
  if (copy_->PieceHas(kPageComment, 0)) ++pages_;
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

// How many bytes from p on Feed would only append in a comment or in
// data, without meeting a full piece.
std::size_t Scanner::PlainRun(const std::uint8_t* p, std::size_t limit) {
  if (mode_ == Mode::kComment) return FindAny<'\r', '\n'>(p, limit);
  if (skipLf_) return 0;
  switch (dataEnd_) {
    case DataEnd::kAscii85:
      return tilde_ ? 0 : FindAny<'~'>(p, limit);
    case DataEnd::kHex:
      return FindAny<'>'>(p, limit);
    case DataEnd::kBytes:
      // The last byte goes through Feed, which ends the data.
      return static_cast<std::size_t>(std::min<std::uint64_t>(limit, remaining_ - 1));
    case DataEnd::kLines:
      return FindAny<'\r', '\n'>(p, limit);
  }
  return 0;
}

// Outside, with no token pending, and in a literal: what most of a job
// is. Runs of bytes that change no state are scanned and copied in one
// pass, and the bytes that do change it most often (a literal's
// parentheses and escapes, a procedure's braces) are taken here, with the
// state in locals, which the copy's stores cannot touch. Returns where it
// stopped: at the end, or at a byte for Feed (one that meets a full
// piece, or any other change of state); nullptr when a write failed.
const std::uint8_t* Scanner::FastRun(const std::uint8_t* p, const std::uint8_t* const end) {
  const std::uint8_t* const writeMark = copy_->writeMark();
  std::uint8_t* piece = copy_->pieceStart();
  std::uint8_t* out = copy_->end();
  bool inLiteral = mode_ == Mode::kLiteral;
  std::uint64_t depth = depth_;
  std::uint64_t run = run_;
  // Makes the piece final up to `at`, where the next one starts, and
  // returns where the next byte goes: `at`, or where a write moved it;
  // nullptr when the write failed.
  auto settle = [&](std::uint8_t* at) -> std::uint8_t* {
    if (at < writeMark) return piece = at;
    copy_->SetPiece(piece, at);
    if (!copy_->Settle()) return nullptr;
    return piece = copy_->end();
  };
  // The same for a literal that closes at `closed` (its ")" included).
  // Most stand outside a region, begin with no keyword and were never
  // cut, and are final as they are; the rest go to CloseLiteral, which may
  // empty them.
  auto close = [&](std::uint8_t* closed) -> std::uint8_t* {
    inLiteral = false;
    run = 0;
    if (!extracting_ && !cut_ && closed - piece > 2 && piece[1] != '<' && piece[1] != '\\')
      return settle(closed);
    copy_->SetPiece(piece, closed);
    depth_ = 0;
    if (!CloseLiteral()) return nullptr;
    return piece = copy_->end();
  };
  for (;;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t room = Copy::kPieceSize - static_cast<std::size_t>(out - piece);
    const std::size_t limit = left < room ? left : room;
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
    if (limit >= 64) {
      // Sixty-four bytes at once: the state follows the marked bytes in
      // turn, and most chunks hold a literal's end and the next one's
      // start. The chunk ends early where `out` moves (a write, a literal
      // emptied), at a backslash in its last byte, and at a byte for Feed.
      std::uint64_t bits = CopyChunk(p, out);
      std::size_t taken = 64;
      std::size_t outside = 0;  // where the chunk's last stretch outside began
      bool moved = false, stop = false;
      for (; bits != 0; bits &= bits - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(bits));
        const std::uint8_t c = p[at];
        if (inLiteral) {
          if (c == '\\') {
            if (at == 63) {
              taken = 63;
              break;
            }
            bits &= ~(2ull << at);  // the escaped byte, whatever it is
          } else if (c == '(') {
            ++depth;
          } else if (c == ')' && --depth == 0) {
            outside = at + 1;
            std::uint8_t* const closed = out + at + 1;
            std::uint8_t* const next = close(closed);
            if (next == nullptr) return nullptr;
            if (next == closed) continue;
            out = next;
            taken = at + 1;
            moved = true;
            break;
          }
        } else if (c == '(') {
          // The literal begins the next piece.
          std::uint8_t* const open = out + at;
          std::uint8_t* const next = settle(open);
          if (next == nullptr) return nullptr;
          inLiteral = true;
          depth = 1;
          if (next == open) continue;
          *next = c;
          out = next + 1;
          taken = at + 1;
          moved = true;
          break;
        } else if (c == '{') {
          ++procedures_;
        } else if (c == '}') {
          if (procedures_ > 0) --procedures_;
        } else if (c != ')' && c != '\\') {
          taken = at;  // "%", "/" or "<", for Feed
          stop = true;
          break;
        }
      }
      run = outside > 0 ? taken - outside : run + taken;
      p += taken;
      if (!moved) out += taken;
      if (stop) break;
      continue;
    }
#endif
    if (!inLiteral) {
      const std::size_t k = CopyUntilAny<'(', '%', '/', '<', '{', '}'>(p, limit, out);
      p += k;
      out += k;
      run += k;
      if (k == limit) break;
      const std::uint8_t c = *p;
      if (c == '(') {
        // The literal begins the next piece.
        out = settle(out);
        if (out == nullptr) return nullptr;
        *out++ = c;
        inLiteral = true;
        depth = 1;
      } else if (c == '{') {
        ++procedures_;
        ++out;  // copied with the run
      } else if (c == '}') {
        if (procedures_ > 0) --procedures_;
        ++out;
      } else {
        break;
      }
      ++p;
      ++run;
      continue;
    }
    const std::size_t k = CopyLiteral(p, limit, out, &depth);
    if (k == limit || p[k] == '\\') {
      // A backslash whose escaped byte is still to come goes to Feed.
      p += k;
      out += k;
      break;
    }
    p += k + 1;
    out = close(out + k + 1);
    if (out == nullptr) return nullptr;
  }
  copy_->SetPiece(piece, out);
  mode_ = inLiteral ? Mode::kLiteral : Mode::kOutside;
  depth_ = depth;
  run_ = run;
  return p;
}

// The bytes that FastRun leaves, and comments and data, go through Feed,
// but for runs of bytes in comments and data that change no state.
bool Scanner::ScanBlock(const std::uint8_t* block, std::size_t n) {
  const std::uint8_t* p = block;
  const std::uint8_t* const end = block + n;
  while (p < end) {
    if ((mode_ == Mode::kOutside && pending_ == Pending::kNone) ||
        (mode_ == Mode::kLiteral && !escape_)) {
      p = FastRun(p, end);
      if (p == nullptr) return false;
    } else if (mode_ == Mode::kComment || mode_ == Mode::kData) {
      const std::size_t left = static_cast<std::size_t>(end - p);
      const std::size_t run = PlainRun(p, left < copy_->room() ? left : copy_->room());
      copy_->AppendRun(p, run);
      if (mode_ == Mode::kData && dataEnd_ == DataEnd::kBytes) remaining_ -= run;
      p += run;
    }
    if (p == end) break;
    // A byte that changes state, or one that meets a full piece.
    if (!Feed(*p++)) return false;
  }
  return true;
}
