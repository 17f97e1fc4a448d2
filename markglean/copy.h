// The PostScript copy of the job on its way to its file.
#ifndef MARKGLEAN_COPY_H
#define MARKGLEAN_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// The bytes that the scanner has passed are final. The piece it is still
// looking at, a literal or a comment of at most kPieceSize bytes that it
// may cut back when it empties a literal, follows them in the same
// buffer, so that making the piece final moves no byte. Once kWriteSize
// final bytes have gathered, they are written, kWriteSize at a time, and
// whatever follows them moves to the front; and all final bytes are
// written whenever the scanner asks. The last kHistory bytes stay
// readable after they are written.
class Copy {
 public:
  static constexpr std::size_t kPieceSize = 8192;
  static constexpr std::size_t kWriteSize = 64 * 1024;
  static constexpr std::size_t kHistory = 64;
  // Past the piece's room, for a scanner that copies sixteen bytes at a
  // time and may write up to this many beyond the last byte it keeps.
  static constexpr std::size_t kSlack = 16;

  Copy(int fd, std::string_view name) : fd_(fd), name_(name) {}
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  std::string_view name() const { return name_; }
  // The errno value of the write that failed, or 0.
  int error() const { return error_; }

  const std::uint8_t* piece() const { return base() + final_; }
  std::size_t pieceLength() const { return pieceLength_; }
  std::size_t room() const { return kPieceSize - pieceLength_; }
  // True when the piece holds `text` from index `at` on.
  bool PieceHas(std::string_view text, std::size_t at) const;
  // The last n bytes appended, or all of them when there are fewer, the
  // piece included; no more than kHistory of them written already.
  std::span<const std::uint8_t> Recent(std::size_t n) const;

  // Appends c to the piece, making a full piece final first. False when
  // that made a write fail.
  bool Append(std::uint8_t c) {
    if (pieceLength_ == kPieceSize && !Settle()) return false;
    base()[final_ + pieceLength_++] = c;
    return true;
  }
  // Appends n bytes for which there is room().
  void AppendRun(const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(end(), bytes, n);
    pieceLength_ += n;
  }
  // Where the next byte goes: room() bytes and kSlack more may be written
  // there, and Grow then keeps the first n, n no more than room().
  std::uint8_t* end() { return base() + final_ + pieceLength_; }
  void Grow(std::size_t n) { pieceLength_ += n; }

  // For a scanner that keeps the piece's bounds itself while it runs, and
  // hands them back with SetPiece: where the piece starts, and how far it
  // may start before kWriteSize final bytes are there to write, which
  // only Settle does.
  std::uint8_t* pieceStart() { return base() + final_; }
  const std::uint8_t* writeMark() const { return base() + kWriteSize; }
  void SetPiece(const std::uint8_t* start, const std::uint8_t* end) {
    final_ = static_cast<std::size_t>(start - base());
    pieceLength_ = static_cast<std::size_t>(end - start);
  }
  // Puts `bytes`, no longer than the piece, in its place.
  void ReplacePiece(std::string_view bytes);

  // Makes the piece final, and writes kWriteSize final bytes once there
  // are that many. False when that write failed.
  bool Settle() {
    final_ += pieceLength_;
    pieceLength_ = 0;
    return final_ < kWriteSize || WriteFirst(kWriteSize);
  }
  // Writes the final bytes; the piece stays. False when the write failed.
  bool Write() { return WriteFirst(final_); }

 private:
  // Writes the first n final bytes and moves the rest to the front.
  bool WriteFirst(std::size_t n);

  const std::uint8_t* base() const { return buffer_ + kHistory; }
  std::uint8_t* base() { return buffer_ + kHistory; }

  int fd_;
  std::string_view name_;
  int error_ = 0;
  std::size_t history_ = 0;  // written bytes kept before base()
  std::size_t final_ = 0;
  std::size_t pieceLength_ = 0;
  // The writes start at base(), on a cache line: the kernel copies from
  // there faster than from an address that splits lines.
  static constexpr std::size_t kLine = 64;
  static_assert(kHistory % kLine == 0);
  alignas(kLine) std::uint8_t buffer_[kHistory + kWriteSize + kPieceSize + kSlack];
};

#endif
