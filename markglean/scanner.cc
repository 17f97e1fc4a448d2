#include "markglean/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "markglean/marks.h"
#include "markglean/syntax.h"

namespace {

// The longest string PostScript reads.
constexpr std::uint64_t kLongestString = 65535;
constexpr std::string_view kCurrentfile = "currentfile";
constexpr std::string_view kAscii85 = "ASCII85Decode";
constexpr std::string_view kHex = "ASCIIHexDecode";
constexpr std::string_view kFilter = "filter";

// The widest vectors this build has a path for.
constexpr cpu::Vectors kBuilt =
#if MARKGLEAN_SSE2_SCAN
    cpu::Vectors::kSse2;
#else
    cpu::Vectors::kNone;
#endif

// The widest path this build has within `vectors`: SSSE3's shuffles and
// AVX2's width add too little to the scan, which takes SSE2's path there.
cpu::Vectors PathWithin(cpu::Vectors vectors) {
  return std::min(vectors, kBuilt) >= cpu::Vectors::kSse2 ? cpu::Vectors::kSse2
                                                          : cpu::Vectors::kNone;
}

}  // namespace

Scanner::Scanner(Copy* copy, TextFile* text, Reporter* reporter, cpu::Vectors vectors)
    : copy_(copy), marked_(text, reporter), vectors_(PathWithin(vectors)) {}

bool Scanner::Feed(std::uint8_t c) { return ScanBlock(&c, 1); }

// Inlined where the loop feeds the bytes that may change the state: a job
// holds one or more of them in every line.
#define MARKGLEAN_HOT [[gnu::always_inline]] inline

MARKGLEAN_HOT bool Scanner::Step(std::uint8_t c) {
  if (mode_ == Mode::kOutside && pending_ != Pending::kNone) {
    if (Pursue(c)) {
      ++run_;
      return copy_->Append(c);
    }
    if (copy_->error() != 0) return false;  // a hex string began, and a write failed
  }
  switch (mode_) {
    case Mode::kOutside:
    case Mode::kLiteral:
      return OutsideOrInLiteral(c);
    case Mode::kComment:
      return InComment(c);
    case Mode::kData:
      return InData(c);
    case Mode::kHexString:
      return InHexString(c);
  }
  return true;
}

// The rule of the syntax for a byte outside or in a literal, on the state
// in `s`, and what it asks of the scanner beyond that. Only the bytes of
// kMarked have any: the loop in chunks passes over the others.
MARKGLEAN_HOT Scanner::Effect Scanner::SyntaxOf(std::uint8_t c, Syntax* s) {
  if (s->inLiteral) {
    if (c == '\\') return Effect::kEscape;  // the next byte, whatever it is
    if (c == '(') {
      ++s->depth;
    } else if (c == ')' && --s->depth == 0) {
      s->inLiteral = false;
      return Effect::kCloseLiteral;
    }
    return Effect::kNone;
  }
  switch (c) {
    case '(':
      s->inLiteral = true;
      s->depth = 1;
      return Effect::kOpenLiteral;
    case '%':
      return Effect::kComment;
    case '{':
      ++s->procedures;
      break;
    case '}':
      if (s->procedures > 0) --s->procedures;
      break;
    case '<':
      return Effect::kLess;  // "<~" begins data, "<<" a dictionary
    case '/':
      // Data read through a filter on currentfile follows the job's own
      // code; inside a procedure body the filter is only being defined.
      if (s->procedures == 0) return Effect::kName;
      break;
  }
  return Effect::kNone;
}

// What an effect asks before its byte joins the piece; kCloseLiteral asks
// for CloseLiteral once its ")" is there. False when a write of the copy
// failed.
MARKGLEAN_HOT bool Scanner::Before(Effect effect) {
  switch (effect) {
    case Effect::kNone:
    case Effect::kCloseLiteral:
      break;
    case Effect::kEscape:
      escape_ = true;
      break;
    case Effect::kOpenLiteral:
    case Effect::kComment:
      // A boundary makes the piece final, so that the "(" or "%" begins the
      // next one.
      if (!copy_->Settle()) return false;
      copy_->Hold();
      announced_ = 0;
      mode_ = Mode::kComment;
      if (effect == Effect::kComment) break;
      mode_ = Mode::kLiteral;
      copy_->Keep();
      literalAt_ = Offset(at_);
      markerInLiteral_ = false;
      break;
    case Effect::kLess:
      pending_ = Pending::kLess;
      break;
    case Effect::kName:
      if (FollowsCurrentfile(run_)) {
        pending_ = Pending::kName;
        wordLength_ = 0;
      }
      break;
  }
  return true;
}

// A byte outside or in a literal, one at a time.
bool Scanner::OutsideOrInLiteral(std::uint8_t c) {
  if (mode_ == Mode::kLiteral && copy_->room() == 0) {
    if (!cut_) {
      marked_.LongLiteral({copy_->piece() + 1, copy_->pieceLength() - 1});
      cut_ = true;
    }
    if (Offset(at_) - literalAt_ > kLongestString + 1) NoString();
  }
  if (mode_ == Mode::kLiteral) {
    if (escape_) {
      escape_ = false;  // c is escaped, whatever it is
      return copy_->Append(c);
    }
  }
  Syntax s = {mode_ == Mode::kLiteral, depth_, procedures_};
  const Effect effect = SyntaxOf(c, &s);
  depth_ = s.depth;
  procedures_ = s.procedures;
  if (effect == Effect::kCloseLiteral) return copy_->Append(c) && CloseLiteral();
  const bool outside = mode_ == Mode::kOutside;
  if (!Before(effect)) return false;
  if (outside) ++run_;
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
      if (c == '~' || c == '<') return true;          // or a dictionary's "<<"
      StartHexString();
      return false;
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
    case Pending::kStream:
    case Pending::kStreamLf:
      // The stream's data follows the line end after "stream": LF, or
      // CR LF.
      if (c == '\r' && pending == Pending::kStream) {
        pending_ = Pending::kStreamLf;
        return true;
      }
      if (c != '\n') return false;
      StartData(DataEnd::kBytes, streamLength_);
      if (streamLength_ == 0) EndData();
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

// A hex string begins with the "<" just taken, which begins the piece.
void Scanner::StartHexString() {
  copy_->SettleAllBut(1);
  copy_->Hold();
  mode_ = Mode::kHexString;
  literalAt_ = Offset(at_) - 1;
  markerInLiteral_ = false;
}

// A byte of a hex string: it ends at ">". One longer than a piece is cut
// as a literal is.
bool Scanner::InHexString(std::uint8_t c) {
  if (copy_->room() == 0 && !cut_) {
    marked_.LongLiteral({copy_->piece() + 1, copy_->pieceLength() - 1}, DecodeHex);
    cut_ = true;
  }
  if (!copy_->Append(c)) return false;
  return c != '>' || CloseLiteral();
}

// The literal or hex string held whole in the piece has ended: emptied
// when MarkedText says so.
void Scanner::EndLiteral(bool hex) {
  if (marked_.Literal({copy_->piece() + 1, copy_->pieceLength() - 2}, hex ? DecodeHex : DecodeText))
    copy_->ReplacePiece(hex ? "<>" : "()");
}

// The literal's closing ")" is in the piece.
MARKGLEAN_HOT bool Scanner::CloseLiteral() {
  const bool hex = mode_ == Mode::kHexString;
  mode_ = Mode::kOutside;
  run_ = 0;
  const bool cut = cut_;
  cut_ = false;
  if (cut && !hex && Offset(at_) - literalAt_ > kLongestString + 1) NoString();
  if (!cut && !hex && !markerInLiteral_ && !marked_.extracting()) {
    // Most literals stand outside a region and begin with no keyword:
    // final as they are.
    const std::uint8_t first = copy_->piece()[1];
    if (copy_->pieceLength() > 2 && first != '<' && first != '\\') {
      copy_->Release();
      return copy_->Settle();
    }
  }
  if (!cut) EndLiteral(hex);
  // MARKGLEAN in it: it must be a marker that acts.
  if (markerInLiteral_ && !marked_.acted()) Stray(markerInLiteralAt_, nullptr);
  copy_->Release();
  return copy_->Settle();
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

// Outside with no token pending, or in a literal with no escape pending:
// the states in which only the bytes that Marks finds can change anything.
bool Scanner::Chunked() const {
  return (mode_ == Mode::kOutside && pending_ == Pending::kNone) ||
         (mode_ == Mode::kLiteral && !escape_);
}

// Bytes put in the copy ahead of their turn that change nothing, outside
// a literal or in one.
MARKGLEAN_HOT void Scanner::PassUnmarked(std::size_t n, bool outside) {
  copy_->AppendPut(n);
  if (outside) run_ += n;
}

// From p on, Chunked() holding: copies kChunk bytes at a time to the
// copy at once, and takes those of them that Marks finds by the same
// rules as one at a time, SyntaxOf on the state in locals, until an effect
// needs the scanner. Stops where the state leaves the literal and outside,
// or has a token pending, where the copy moved (a write, a literal
// emptied), where the piece is full and at `end`; returns where, or null
// when a write failed.
template <class Marks>
const std::uint8_t* Scanner::RunWith(const std::uint8_t* p, const std::uint8_t* const end) {
  Syntax s = {mode_ == Mode::kLiteral, depth_, procedures_};
  std::size_t put = 0;  // bytes put in the copy ahead of their turn, before p
  for (;;) {
    const std::size_t limit = std::min(static_cast<std::size_t>(end - p), copy_->room() - put);
    if (limit == 0) break;
    const std::size_t n = std::min(limit, kChunk);
    std::uint8_t* const out = copy_->end() + put;
    std::uint64_t bits = Marks::CopyAndMark(p, out, n);
    std::size_t done = 0;  // bytes of the chunk taken by an effect
    for (; bits != 0; bits &= bits - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(bits));
      const std::uint8_t c = p[at];
      const Effect effect = SyntaxOf(c, &s);
      if (effect == Effect::kNone) continue;
      if (effect == Effect::kEscape) {
        if (at + 1 < n) {
          bits &= ~(std::uint64_t{2} << at);  // the escaped byte, whatever it is
          continue;
        }
        // Its byte comes with the next chunk, one at a time.
        escape_ = true;
        depth_ = s.depth;
        PassUnmarked(put + n - done, false);
        return p + n;
      }
      depth_ = s.depth;
      procedures_ = s.procedures;
      const std::uint8_t* const next = p + at + 1;
      at_ = p + at;
      if (effect == Effect::kCloseLiteral) {
        PassUnmarked(put + at + 1 - done, false);
        if (!CloseLiteral()) return nullptr;
      } else {
        // The others come outside.
        PassUnmarked(put + at - done, true);
        if (!Before(effect)) return nullptr;
        if (copy_->end() != out + at) return copy_->Append(c) ? next : nullptr;
        PassUnmarked(1, effect != Effect::kOpenLiteral);
        if (effect != Effect::kOpenLiteral && !Chunked()) return next;
      }
      put = 0;
      done = at + 1;
      if (copy_->end() != out + done) return next;
    }
    put += n - done;
    p += n;
  }
  depth_ = s.depth;
  procedures_ = s.procedures;
  PassUnmarked(put, !s.inLiteral);
  return p;
}

// How many bytes from p on Feed would only append in a comment or in
// data, without meeting a full piece.
template <class Marks>
std::size_t Scanner::UnchangingRunWith(const std::uint8_t* p, std::size_t limit) {
  if (mode_ == Mode::kComment) return Marks::template FindAny<'\r', '\n'>(p, limit);
  if (mode_ == Mode::kHexString) return Marks::template FindAny<'>'>(p, limit);
  if (skipLf_) return 0;
  switch (dataEnd_) {
    case DataEnd::kAscii85:
      return tilde_ ? 0 : Marks::template FindAny<'~'>(p, limit);
    case DataEnd::kHex:
      return Marks::template FindAny<'>'>(p, limit);
    case DataEnd::kBytes:
      // The last byte goes through Feed, which ends the data.
      return static_cast<std::size_t>(std::min<std::uint64_t>(limit, remaining_ - 1));
    case DataEnd::kLines:
      return Marks::template FindAny<'\r', '\n'>(p, limit);
  }
  return 0;
}

// Feed on every byte that may change the state, and what the piece has
// room for of the runs between them at once: in chunks outside and in
// literals, up to the next line end or end of data in comments and data.
// A byte that meets a full piece goes through Feed too.
template <class Marks>
bool Scanner::ScanWith(const std::uint8_t* p, const std::uint8_t* const end) {
  while (p < end) {
    const std::size_t limit = std::min(static_cast<std::size_t>(end - p), copy_->room());
    if (limit > 0 && Chunked()) {
      p = RunWith<Marks>(p, end);
      if (p == nullptr) return false;
      continue;
    }
    if (limit > 0 &&
        (mode_ == Mode::kComment || mode_ == Mode::kData || mode_ == Mode::kHexString)) {
      const std::size_t run = UnchangingRunWith<Marks>(p, limit);
      copy_->AppendRun(p, run);
      if (mode_ == Mode::kData && dataEnd_ == DataEnd::kBytes) remaining_ -= run;
      p += run;
      if (p == end) break;
    }
    at_ = p;
    if (!Step(*p++)) return false;
  }
  return true;
}

bool Scanner::ScanPart(const std::uint8_t* p, const std::uint8_t* end) {
#if MARKGLEAN_SSE2_SCAN
  if (vectors_ == cpu::Vectors::kSse2) return ScanWith<Sse2Marks>(p, end);
#endif
  return ScanWith<PlainMarks>(p, end);
}
