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

bool Copy::Write() {
  if (final_ == 0) return true;
  std::size_t done = 0;
  if (const int error = sys::WriteAll(fd_, base(), final_, &done); error != 0) {
    error_ = error;
    return false;
  }
  const std::size_t keep = std::min(kHistory, history_ + final_);
  std::memmove(base() - keep, base() + final_ - keep, keep);
  std::memmove(base(), base() + final_, pieceLength_);
  history_ = keep;
  final_ = 0;
  return true;
}
