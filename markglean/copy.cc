/*
 * Moves the bytes of Copy's one buffer: it reads and rewrites the piece, and writes final bytes
 * from base() while what follows slides to the front. Each write goes through WriteFirst, with a
 * count that Writable may cut. Freeze sets an absolute end in the copy: bytes past it still count
 * as gone but are not written.
 */
#include "markglean/copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/files.h"

bool Copy::PieceHas(std::string_view text, std::size_t at) const {
  const std::size_t length = pieceLength();
  // at is tested first so that length - at cannot wrap.
  return at <= length && text.size() <= length - at &&
         std::memcmp(piece_ + at, text.data(), text.size()) == 0;
}

std::span<const std::uint8_t> Copy::Recent(std::size_t n) const {
  const std::size_t held = history_ + static_cast<std::size_t>(end_ - base());
  const std::size_t k = std::min(n, held);
  // The history lies right before base(), so the span ending at end_ is contiguous.
  return {end_ - k, k};
}

void Copy::ReplacePiece(std::string_view bytes) {
  std::memcpy(piece_, bytes.data(), bytes.size());
  end_ = piece_ + bytes.size();
}

void Copy::EmptyStrings(std::span<const String> strings, bool keepLength) {
  // Each string emptied is no longer than it was: the bytes move forward.
  std::size_t from = 0;
  std::uint8_t* out = piece_;
  for (const String& s : strings) {
    std::memmove(out, piece_ + from, s.begin - from);
    out += s.begin - from;
    *out++ = s.hex ? '<' : '(';
    *out++ = s.hex ? '>' : ')';
    if (keepLength) {
      // "(abc) x" with one string from 0 to 5 becomes "()" and three spaces before " x", or "() x"
      // without keepLength.
      std::memset(out, ' ', s.end - s.begin - 2u);
      out += s.end - s.begin - 2u;
    }
    from = s.end;
  }
  const std::size_t rest = pieceLength() - from;
  std::memmove(out, piece_ + from, rest);
  end_ = out + rest;
}

std::size_t Copy::Writable() const {
  std::size_t n = static_cast<std::size_t>(piece_ - base());
  if (!strict_) return n;
  if (kept_ != nullptr) n = std::min(n, static_cast<std::size_t>(kept_ - base()));
  const std::size_t guarded = static_cast<std::size_t>(end_ - base());
  // With end_ 20 bytes past base(), a strict copy may write at most 4.
  return std::min(n, guarded > kGuard ? guarded - kGuard : 0);
}

bool Copy::WriteBlock() { return Writable() < kWriteSize || WriteFirst(kWriteSize); }

void Copy::Freeze(const std::uint8_t* at) {
  if (!strict_) return;
  if (at == nullptr) at = kept_ != nullptr ? kept_ : end_;
  if (at < base()) at = base();
  // frozen_ is an offset in the whole copy, and it only ever lowers.
  frozen_ = std::min(frozen_, gone_ + static_cast<std::uint64_t>(at - base()));
}

bool Copy::WriteFirst(std::size_t n) {
  if (n == 0) return true;
  // A frozen copy drops what follows its end.
  const std::size_t write =
      frozen_ <= gone_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, frozen_ - gone_));
  std::size_t done = 0;
  if (const int error = sys::WriteAll(fd_, base(), write, &done); write > 0 && error != 0) {
    error_ = error;
    return false;
  }
  // Up to kHistory of the last bytes before base() + n, older history included, move just before
  // base() for Recent.
  const std::size_t keep = std::min(kHistory, history_ + n);
  std::memmove(base() - keep, base() + n - keep, keep);
  std::memmove(base(), base() + n, static_cast<std::size_t>(end_ - base()) - n);
  history_ = keep;
  piece_ -= n;
  end_ -= n;
  if (kept_ != nullptr) kept_ -= n;
  gone_ += n;
  return true;
}
