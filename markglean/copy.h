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
// whatever follows them moves to the front; Flush writes every final byte
// at a pause of the job, and Finish all at its end. The copy alone writes
// its file. The last kHistory bytes stay readable after they are written.
class Copy {
 public:
  static constexpr std::size_t kPieceSize = 8192;
  static constexpr std::size_t kWriteSize = 64 * 1024;
  static constexpr std::size_t kHistory = 64;

  Copy(int fd, std::string_view name) : fd_(fd), name_(name) {}
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  std::string_view name() const { return name_; }
  // The errno value of the write that failed, or 0.
  int error() const { return error_; }

  const std::uint8_t* piece() const { return piece_; }
  std::size_t pieceLength() const { return static_cast<std::size_t>(end_ - piece_); }
  std::size_t room() const { return kPieceSize - pieceLength(); }
  // True when the piece holds `text` from index `at` on.
  bool PieceHas(std::string_view text, std::size_t at) const;
  // The last n bytes appended, or all of them when there are fewer, the
  // piece included; no more than kHistory of them written already.
  std::span<const std::uint8_t> Recent(std::size_t n) const;

  // Appends c to the piece, making a full piece final first. False when
  // that made a write fail.
  bool Append(std::uint8_t c) {
    if (pieceLength() == kPieceSize && !Settle()) return false;
    *end_++ = c;
    return true;
  }
  // Appends n bytes for which there is room().
  void AppendRun(const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(end_, bytes, n);
    end_ += n;
  }
  // Where the next byte goes: room() bytes may be put there ahead of
  // their turn, and AppendPut then takes the first n of them, n no more
  // than room(), into the piece. A call that moves the piece (Settle,
  // ReplacePiece) moves end() and leaves what was put ahead behind.
  std::uint8_t* end() { return end_; }
  void AppendPut(std::size_t n) { end_ += n; }

  // Puts `bytes`, no longer than the piece, in its place.
  void ReplacePiece(std::string_view bytes);

  // The piece, a literal or a comment just begun, may change until it is
  // settled: Flush leaves it.
  void Hold() { held_ = true; }
  // Makes the piece final, and writes kWriteSize final bytes once there
  // are that many. False when that write failed.
  bool Settle() {
    piece_ = end_;
    held_ = false;
    return piece_ < base() + kWriteSize || WriteFirst(kWriteSize);
  }
  // Writes every byte that no later input can change: those final, and
  // the piece unless it is held. False when the write failed.
  bool Flush() {
    if (!held_ && !Settle()) return false;
    return WriteFirst(static_cast<std::size_t>(piece_ - base()));
  }
  // At the end of the job every byte is final: writes them all.
  bool Finish() {
    return error_ == 0 && Settle() && WriteFirst(static_cast<std::size_t>(piece_ - base()));
  }

 private:
  // Writes the first n final bytes and moves the rest to the front.
  bool WriteFirst(std::size_t n);

  const std::uint8_t* base() const { return buffer_ + kHistory; }
  std::uint8_t* base() { return buffer_ + kHistory; }

  int fd_;
  std::string_view name_;
  int error_ = 0;
  std::size_t history_ = 0;  // written bytes kept before base()
  // The writes start at base(), on a cache line: the kernel copies from
  // there faster than from an address that splits lines.
  static constexpr std::size_t kLine = 64;
  static_assert(kHistory % kLine == 0);
  alignas(kLine) std::uint8_t buffer_[kHistory + kWriteSize + kPieceSize];
  // The final bytes not yet written lie from base() to piece_, the piece
  // from there to end_.
  std::uint8_t* piece_ = base();
  std::uint8_t* end_ = base();
  bool held_ = false;
};

#endif
