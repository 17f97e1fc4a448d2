// The scan's hot loop, built once for each kind of vectors the scanner may
// use (scanner.cc, scanner_avx2.cc), `Chunks` being the vector steps:
// FindAny, and where kChunks holds, CopyChunk on sixty-four bytes. It
// includes nothing itself: each file that builds it has included all it
// uses before, so that in scanner_avx2.cc only this loop is built for
// AVX2, and the inline functions the files share stay built for any
// processor.

namespace {

// Index of the first byte in p[0, limit) for which `hitsAt`, a mask of
// the kWidth bytes from an index on, has a bit, or that `isOne` takes,
// or limit: kWidth bytes at a time, the last kWidth overlapping those
// found clear, and one by one what is shorter than kWidth.
template <std::size_t kWidth, class HitsAt, class IsOne>
std::size_t FindVectors(const std::uint8_t* p, std::size_t limit, HitsAt hitsAt, IsOne isOne) {
  std::size_t i = 0;
  for (; i + kWidth <= limit; i += kWidth) {
    if (const auto hits = hitsAt(p + i); hits != 0) return i + std::countr_zero(hits);
  }
  if (i < limit && limit >= kWidth) {
    const std::size_t at = limit - kWidth;
    const auto hits = hitsAt(p + at) >> (i - at);
    return hits != 0 ? i + std::countr_zero(hits) : limit;
  }
  while (i < limit && !isOne(p[i])) ++i;
  return i;
}

// Copies p[0, limit) to `out` up to and including the first byte that
// is one of `bytes`, and returns its index, or limit when there is none.
// Byte by byte: where there are vectors, it takes only what is too short
// for a chunk.
template <std::uint8_t... bytes>
std::size_t CopyUntilAny(const std::uint8_t* p, std::size_t limit, std::uint8_t* out) {
  for (std::size_t i = 0; i < limit; ++i) {
    out[i] = p[i];
    if (((p[i] == bytes) || ...)) return i;
  }
  return limit;
}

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

}  // namespace

// How many bytes from p on Feed would only append in a comment or in
// data, without meeting a full piece.
template <class Chunks>
std::size_t Scanner::PlainRunWith(const std::uint8_t* p, std::size_t limit) {
  if (mode_ == Mode::kComment) return Chunks::template FindAny<'\r', '\n'>(p, limit);
  if (skipLf_) return 0;
  switch (dataEnd_) {
    case DataEnd::kAscii85:
      return tilde_ ? 0 : Chunks::template FindAny<'~'>(p, limit);
    case DataEnd::kHex:
      return Chunks::template FindAny<'>'>(p, limit);
    case DataEnd::kBytes:
      // The last byte goes through Feed, which ends the data.
      return static_cast<std::size_t>(std::min<std::uint64_t>(limit, remaining_ - 1));
    case DataEnd::kLines:
      return Chunks::template FindAny<'\r', '\n'>(p, limit);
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
template <class Chunks>
const std::uint8_t* Scanner::FastRunWith(const std::uint8_t* p, const std::uint8_t* const end) {
  const std::uint8_t* const writeMark = copy_->writeMark();
  std::uint8_t* piece = copy_->pieceStart();
  std::uint8_t* out = copy_->end();
  bool inLiteral = mode_ == Mode::kLiteral;
  std::uint64_t depth = depth_;
  std::uint64_t run = run_;
  // Makes the piece final up to `at`, where the next one starts, and
  // returns where the next byte goes: `at`, or where a write moved it;
  // nullptr when the write failed.
  auto settle = [&](std::uint8_t * at) __attribute__((always_inline))->std::uint8_t* {
    if (at < writeMark) return piece = at;
    copy_->SetPiece(piece, at);
    if (!copy_->Settle()) return nullptr;
    return piece = copy_->end();
  };
  // The same for a literal that closes at `closed` (its ")" included).
  // Most stand outside a region, begin with no keyword and were never
  // cut, and are final as they are; the rest go to CloseLiteral, which may
  // empty them.
  auto close = [&](std::uint8_t * closed) __attribute__((always_inline))->std::uint8_t* {
    inLiteral = false;
    run = 0;
    if (!extracting_ && !cut_ && closed - piece > 2 && piece[1] != '<' && piece[1] != '\\')
      return settle(closed);
    copy_->SetPiece(piece, closed);
    depth_ = 0;
    if (!CloseLiteral()) return nullptr;
    return piece = copy_->end();
  };
  // Whether a "/" outside, at `at` after `before` bytes of its stretch,
  // may begin data that the job reads from itself, as Outside tells it;
  // Feed takes the names that may.
  auto nameMayBeginData = [&](std::uint8_t* at, std::uint64_t before) {
    if (procedures_ > 0) return false;
    copy_->SetPiece(piece, at);
    return FollowsCurrentfile(before);
  };
  for (;;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t room = Copy::kPieceSize - static_cast<std::size_t>(out - piece);
    const std::size_t limit = left < room ? left : room;
    if constexpr (Chunks::kChunks) {
      if (limit >= 64) {
        // Sixty-four bytes at once: the state follows the marked bytes in
        // turn, and most chunks hold a literal's end and the next one's
        // start. The chunk ends early where `out` moves (a write, a literal
        // emptied), at a backslash in its last byte, and at a byte for Feed.
        std::uint64_t bits = Chunks::CopyChunk(p, out);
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
          } else if (c == '/' &&
                     !nameMayBeginData(out + at, outside > 0 ? at - outside : run + at)) {
            // An ordinary name, which the page setup of most jobs is full of.
          } else if (c != ')' && c != '\\') {
            taken = at;  // "%", "<", or a "/" that may begin data, for Feed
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
    }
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
      } else if (c == '/' && !nameMayBeginData(out, run)) {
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

// The bytes that FastRunWith leaves, and comments and data, go through Feed,
// but for runs of bytes in comments and data that change no state.
template <class Chunks>
bool Scanner::ScanBlockWith(const std::uint8_t* block, std::size_t n) {
  const std::uint8_t* p = block;
  const std::uint8_t* const end = block + n;
  while (p < end) {
    if ((mode_ == Mode::kOutside && pending_ == Pending::kNone) ||
        (mode_ == Mode::kLiteral && !escape_)) {
      p = FastRunWith<Chunks>(p, end);
      if (p == nullptr) return false;
    } else if (mode_ == Mode::kComment || mode_ == Mode::kData) {
      const std::size_t left = static_cast<std::size_t>(end - p);
      const std::size_t run = PlainRunWith<Chunks>(p, left < copy_->room() ? left : copy_->room());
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
