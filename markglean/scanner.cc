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
    if (inArray_ && copy_->room() == 0 && !ArrayTooLong()) return false;
    if (Pursue(c)) {
      ++run_;
      if (!copy_->Append(c)) return false;
      if (pending_ == Pending::kStreamWordEnd) {
        pending_ = Pending::kNone;
        StreamMet();
      }
      return true;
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
    case '[':
      return Effect::kOpenArray;
    case ']':
      if (s->inArray) return Effect::kCloseArray;
      break;
    case '{':
      ++s->procedures;
      break;
    case '}':
      if (s->procedures > 0) --s->procedures;
      break;
    case '<':
      return Effect::kLess;  // "<~" begins data, "<<" a dictionary
    case '>':
      return Effect::kGreater;  // ">>" may end a stream's dictionary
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
    case Effect::kCloseArray:
      break;
    case Effect::kEscape:
      escape_ = true;
      break;
    case Effect::kOpenLiteral:
    case Effect::kComment:
      runBeforeLiteral_ = run_;
      if (inArray_) {
        if (effect == Effect::kOpenLiteral && ArrayString()) break;  // the piece holds the array
        if (!FlushArray()) return false;
      }
      // A boundary makes the piece final, so that the "(" or "%" begins the
      // next one.
      if (!copy_->Settle()) return false;
      copy_->Hold();
      announced_ = 0;
      mode_ = Mode::kComment;
      if (effect == Effect::kComment) {
        // A comment is white space: currentfile, a filter's name and
        // filter may stand on either side of it.
        currentfileBeforeComment_ = procedures_ == 0 && FollowsCurrentfile(run_);
        break;
      }
      mode_ = Mode::kLiteral;
      copy_->Keep();
      literalAt_ = Offset(at_);
      markerInLiteral_ = false;
      break;
    case Effect::kOpenArray:
      if (inArray_ && !FlushArray()) return false;
      return OpenArray();
    case Effect::kLess:
      // A hex string may begin: the "<" begins a piece that a pause
      // leaves, so that the string can still be emptied.
      pending_ = Pending::kLess;
      if (inArray_) break;
      if (!copy_->Settle()) return false;
      copy_->Hold();
      break;
    case Effect::kGreater:
      pending_ = Pending::kGreater;
      break;
    case Effect::kName:
      subFile_ = false;
      if (FollowsCurrentfile(run_) || (subFile_ = FollowsSubFileParameters())) {
        pending_ = Pending::kName;
        wordLength_ = 0;
      }
      break;
  }
  return true;
}

// A byte outside or in a literal, one at a time.
bool Scanner::OutsideOrInLiteral(std::uint8_t c) {
  if (inArray_ && copy_->room() == 0 && !ArrayTooLong()) return false;
  if (mode_ == Mode::kLiteral && copy_->room() == 0) {
    if (!cut_) {
      marked_.LongLiteral({copy_->piece() + 1, copy_->pieceLength() - 1});
      cut_ = true;
    }
    if (Offset(at_) - literalAt_ > kLongestString + 1) NoString();
    // The literal's next piece is held too, so that a pause writes none of
    // it and the piece fills: its length is checked at each full piece,
    // however the job arrives, and a strict copy keeps no more of it than
    // it has room for.
    if (!copy_->Settle()) return false;
    copy_->Hold();
  }
  if (mode_ == Mode::kLiteral) {
    if (escape_) {
      escape_ = false;  // c is escaped, whatever it is
      return copy_->Append(c);
    }
  }
  Syntax s = {mode_ == Mode::kLiteral, inArray_, depth_, procedures_};
  const Effect effect = SyntaxOf(c, &s);
  depth_ = s.depth;
  procedures_ = s.procedures;
  if (effect == Effect::kCloseLiteral) return copy_->Append(c) && CloseLiteral();
  if (effect == Effect::kCloseArray) {
    ++run_;
    return copy_->Append(c) && CloseArray();
  }
  const bool outside = mode_ == Mode::kOutside;
  if (!Before(effect)) return false;
  if (outside) ++run_;
  return copy_->Append(c);
}

// A hex string begins with the "<" just taken, which begins the piece.
bool Scanner::StartHexString() {
  mode_ = Mode::kHexString;
  literalAt_ = Offset(at_) - 1;
  runBeforeLiteral_ = run_ - 1;
  if (inArray_ && ArrayString()) return true;
  if (inArray_ && !FlushArray(1)) return false;
  if (!copy_->SettleAllBut(1)) return false;
  copy_->Hold();
  copy_->Keep();
  markerInLiteral_ = false;
  return true;
}

// A byte of a hex string: it ends at ">". One longer than a piece is cut
// as a literal is.
bool Scanner::InHexString(std::uint8_t c) {
  if (inArray_ && copy_->room() == 0 && !ArrayTooLong()) return false;
  if (copy_->room() == 0) {
    if (!cut_) {
      marked_.LongLiteral({copy_->piece() + 1, copy_->pieceLength() - 1}, DecodeHex);
      cut_ = true;
    }
    // A strict copy keeps a hex string back as it keeps a literal, and ends
    // before one longer than it can keep, as before a literal longer than
    // any string.
    if (copy_->keptLength() > Copy::kMostKept - Copy::kPieceSize) NoString();
    if (!copy_->Settle()) return false;
    copy_->Hold();  // as a literal's
  }
  if (!copy_->Append(c)) return false;
  return c != '>' || CloseLiteral();
}

// The literal or hex string held whole in the piece has ended: emptied
// when MarkedText says so.
void Scanner::EndLiteral(bool hex) {
  if (marked_.Literal({copy_->piece() + 1, copy_->pieceLength() - 2},
                      hex ? DecodeHex : DecodeText)) {
    // In a stream of counted length, the stream keeps its length.
    const Copy::String whole = {0, static_cast<std::uint16_t>(copy_->pieceLength()), hex};
    copy_->EmptyStrings({&whole, 1}, inContent_);
    stringEnd_ = 0;  // no longer in the copy as it was
  }
  AfterUnit(literalAt_);
}

// The literal's closing ")" is in the piece.
MARKGLEAN_HOT bool Scanner::CloseLiteral() {
  const bool hex = mode_ == Mode::kHexString;
  mode_ = Mode::kOutside;
  run_ = 0;
  currentfileBeforeComment_ = false;
  if (inArray_) {
    ArrayStringClosed();
    return true;
  }
  stringEnd_ = Offset(at_) + 1;
  runBeforeString_ = runBeforeLiteral_;
  const bool cut = cut_;
  cut_ = false;
  if (cut && !hex && Offset(at_) - literalAt_ > kLongestString + 1) NoString();
  if (!cut && !hex && !markerInLiteral_ && !marked_.extracting() && !marked_.splitting()) {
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
  pending_ = pendingBeforeComment_;  // a comment in a token's gap is white space
  pendingBeforeComment_ = Pending::kNone;
  if (announced_ > 0) {
    pending_ = Pending::kNone;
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

// Literals open and close in RunWith on locals alone while no region is
// open, no array held, no keyword split pending, no MARKGLEAN met in the
// literal open and none cut: most literals of most jobs.
bool Scanner::Lean() const {
  return !inArray_ && !cut_ && !markerInLiteral_ && !marked_.extracting() && !marked_.splitting();
}

// From p on, Chunked() holding: copies kChunk bytes at a time to the
// copy at once, and takes those of them that Marks finds by the same
// rules as one at a time, SyntaxOf on the state in locals. While Lean()
// holds, a literal's "(" and a ")" that closes one which begins with
// neither "<" nor a backslash, final as it is, are taken here on locals,
// the piece moved over the bytes put ahead until a write is due; every
// other effect goes to the scanner, the locals written back first and
// read again after. Stops where the state leaves the literal and outside,
// or has a token pending, where the copy moved (a write, a literal
// emptied), where the piece is full and at `end`; returns where, or null
// when a write failed.
template <class Marks>
const std::uint8_t* Scanner::RunWith(const std::uint8_t* p, const std::uint8_t* const end) {
  Syntax s = {mode_ == Mode::kLiteral, inArray_, depth_, procedures_};
  bool lean = Lean();
  const std::uint8_t* const writeMark = copy_->writeMark();
  // The copy's piece, and where the byte at p goes.
  std::uint8_t* piece = const_cast<std::uint8_t*>(copy_->piece());
  std::uint8_t* out = copy_->end();
  std::uint8_t* kept = copy_->kept();  // a strict copy keeps a literal back from its "("
  // Outside, the stretch's bytes are `run` and those from `stretch` on; a
  // literal opened here, and one closed here, are written back lazily.
  std::uint64_t run = run_;
  const std::uint8_t* stretch = p;
  const std::uint8_t* opened = nullptr;
  std::uint64_t runBefore = runBeforeLiteral_;
  const std::uint8_t* closed = nullptr;
  const std::uint8_t* closedOpened = nullptr;
  std::uint64_t runBeforeClosed = 0;
  // Writes the state back for the bytes before q, outside or in a literal,
  // the copy holding them up to `to`.
  auto store = [&](const std::uint8_t* q, bool outside, std::uint8_t* to) {
    copy_->Place(piece, to, !outside || inArray_, kept);
    depth_ = s.depth;
    procedures_ = s.procedures;
    mode_ = outside ? Mode::kOutside : Mode::kLiteral;
    run_ = outside ? run + static_cast<std::uint64_t>(q - stretch) : run;
    if (closed != nullptr) {
      if (closedOpened != nullptr) literalAt_ = Offset(closedOpened);
      stringEnd_ = Offset(closed);
      runBeforeString_ = runBeforeClosed;
      currentfileBeforeComment_ = false;
      closed = nullptr;
    }
    if (opened != nullptr) {
      literalAt_ = Offset(opened);
      runBeforeLiteral_ = runBefore;
      opened = nullptr;
    }
  };
  for (;;) {
    const std::size_t room = Copy::kPieceSize - static_cast<std::size_t>(out - piece);
    const std::size_t limit = std::min(static_cast<std::size_t>(end - p), room);
    if (limit == 0) break;
    const std::size_t n = std::min(limit, kChunk);
    std::uint64_t bits = Marks::CopyAndMark(p, out, n);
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
        store(p + n, false, out + n);
        return p + n;
      }
      const std::uint8_t* const next = p + at + 1;
      if (lean && effect == Effect::kOpenLiteral) {
        run += static_cast<std::uint64_t>(p + at - stretch);
        runBefore = run;
        opened = p + at;
        if (out + at < writeMark) {
          piece = kept = out + at;  // the "(" begins the next piece
          continue;
        }
        // The bytes before it are due to be written.
        store(p + at, true, out + at);
        if (!copy_->Settle()) return nullptr;
        copy_->Hold();
        copy_->Keep();
        mode_ = Mode::kLiteral;
        return copy_->Append(c) ? next : nullptr;
      }
      if (lean && effect == Effect::kCloseLiteral && out + at + 1 - piece > 2 && piece[1] != '<' &&
          piece[1] != '\\') {
        closed = next;
        closedOpened = opened;
        runBeforeClosed = runBefore;
        opened = nullptr;
        run = 0;
        stretch = next;
        piece = out + at + 1;  // final as it is
        kept = nullptr;
        if (piece < writeMark) continue;
        store(next, true, piece);
        return copy_->Settle() ? next : nullptr;
      }
      // The scanner takes the others, on its own state.
      at_ = p + at;
      if (effect == Effect::kCloseLiteral || effect == Effect::kCloseArray) {
        const bool array = effect == Effect::kCloseArray;
        store(next, array, out + at + 1);
        if (!(array ? CloseArray() : CloseLiteral())) return nullptr;
        if (copy_->end() != out + at + 1) return next;
      } else {
        // The others come outside.
        store(p + at, true, out + at);
        if (!Before(effect)) return nullptr;
        if (copy_->end() != out + at) return copy_->Append(c) ? next : nullptr;
        PassUnmarked(1, effect != Effect::kOpenLiteral);
        if (effect != Effect::kOpenLiteral && !Chunked()) return next;
      }
      s = {mode_ == Mode::kLiteral, inArray_, depth_, procedures_};
      lean = Lean();
      run = run_;
      runBefore = runBeforeLiteral_;
      stretch = next;
      piece = const_cast<std::uint8_t*>(copy_->piece());
      kept = copy_->kept();
    }
    p += n;
    out += n;
  }
  store(p, !s.inLiteral, out);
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
    case DataEnd::kString:
      return matched_ > 0 ? 0 : Marks::FindEither(p, limit, endString_[0], endString_[0]);
  }
  return 0;
}

// Feed on every byte that may change the state, and what the piece has
// room for of the runs between them at once: in chunks outside and in
// literals, up to the next line end or end of data in comments and data.
// A byte that meets a full piece goes through Feed too. Stops after the
// word "stream" that ends a stream's dictionary, whose line end ScanBlock
// takes alone, and at `end`; returns where, or null when a write failed.
template <class Marks>
const std::uint8_t* Scanner::ScanWith(const std::uint8_t* p, const std::uint8_t* const end) {
  while (p < end) {
    const std::size_t limit = std::min(static_cast<std::size_t>(end - p), copy_->room());
    if (limit > 0 && Chunked()) {
      p = RunWith<Marks>(p, end);
      if (p == nullptr) return nullptr;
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
    if (!Step(*p++)) return nullptr;
    if (pending_ == Pending::kStream) break;
  }
  return p;
}

const std::uint8_t* Scanner::ScanPart(const std::uint8_t* p, const std::uint8_t* end) {
#if MARKGLEAN_SSE2_SCAN
  if (vectors_ == cpu::Vectors::kSse2) return ScanWith<Sse2Marks>(p, end);
#endif
  return ScanWith<PlainMarks>(p, end);
}
