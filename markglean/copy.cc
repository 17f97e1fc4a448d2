#include "markglean/copy.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

bool Copy::PieceHas(std::string_view text, std::size_t at) const {
  const std::size_t length = pieceLength();
  return at <= length && text.size() <= length - at &&
         std::memcmp(piece_ + at, text.data(), text.size()) == 0;
}

std::span<const std::uint8_t> Copy::Recent(std::size_t n) const {
  const std::size_t held = history_ + static_cast<std::size_t>(end_ - base());
  const std::size_t k = std::min(n, held);
  return {end_ - k, k};
}

void Copy::ReplacePiece(std::string_view bytes) {
  std::memcpy(piece_, bytes.data(), bytes.size());
  end_ = piece_ + bytes.size();
}

bool Copy::WriteFirst(std::size_t n) {
  if (n == 0) return true;
  std::size_t done = 0;
  if (const int error = sys::WriteAll(fd_, base(), n, &done); error != 0) {
    error_ = error;
    return false;
  }
  const std::size_t keep = std::min(kHistory, history_ + n);
  std::memmove(base() - keep, base() + n - keep, keep);
  std::memmove(base(), base() + n, static_cast<std::size_t>(end_ - base()) - n);
  history_ = keep;
  piece_ -= n;
  end_ -= n;
  return true;
}
