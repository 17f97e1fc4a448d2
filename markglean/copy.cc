#include "markglean/copy.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

bool Copy::PieceHas(std::string_view text, std::size_t at) const {
  return at <= pieceLength_ && text.size() <= pieceLength_ - at &&
         std::memcmp(piece() + at, text.data(), text.size()) == 0;
}

std::span<const std::uint8_t> Copy::Recent(std::size_t n) const {
  const std::size_t held = history_ + final_ + pieceLength_;
  const std::size_t k = std::min(n, held);
  return {piece() + pieceLength_ - k, k};
}

void Copy::ReplacePiece(std::string_view bytes) {
  std::memcpy(base() + final_, bytes.data(), bytes.size());
  pieceLength_ = bytes.size();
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
  std::memmove(base(), base() + n, final_ - n + pieceLength_);
  history_ = keep;
  final_ -= n;
  return true;
}
