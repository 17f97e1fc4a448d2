#include "markglean/copy.h"

#include <cstring>

#include "platform/files.h"

bool Copy::PieceHas(std::string_view text, std::size_t at) const {
  return at <= pieceLength_ && text.size() <= pieceLength_ - at &&
         std::memcmp(piece() + at, text.data(), text.size()) == 0;
}

void Copy::ReplacePiece(std::string_view bytes) {
  std::memcpy(buffer_ + final_, bytes.data(), bytes.size());
  pieceLength_ = bytes.size();
}

bool Copy::Append(std::uint8_t c) {
  if (pieceLength_ == kPieceSize && !Settle()) return false;
  buffer_[final_ + pieceLength_++] = c;
  return true;
}

void Copy::AppendRun(const std::uint8_t* bytes, std::size_t n) {
  std::memcpy(buffer_ + final_ + pieceLength_, bytes, n);
  pieceLength_ += n;
}

bool Copy::Settle() {
  final_ += pieceLength_;
  pieceLength_ = 0;
  return final_ < kWriteSize || Write();
}

bool Copy::Write() {
  std::size_t done = 0;
  if (const int error = sys::WriteAll(fd_, buffer_, final_, &done); error != 0) {
    error_ = error;
    return false;
  }
  final_ = 0;
  return true;
}
