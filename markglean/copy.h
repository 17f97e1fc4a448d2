// The PostScript copy of the job on its way to its file.
#ifndef MARKGLEAN_COPY_H
#define MARKGLEAN_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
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
//
// A strict copy (markglean --strict) also keeps back a literal from its
// "(" until it closes, however long (up to kMostKept bytes), and the last
// kGuard bytes until more come; a Freeze then ends the copy before bytes
// not yet written, which are dropped from there on.
class Copy {
 public:
  static constexpr std::size_t kPieceSize = 8192;
  static constexpr std::size_t kWriteSize = 64 * 1024;
  static constexpr std::size_t kHistory = 64;
  // The longest string PostScript reads is 65535 bytes: with its
  // parentheses, and the pieces that show it longer.
  static constexpr std::size_t kMostKept = 65537 + 2 * kPieceSize;
  // Longer than the bytes that show marked text to be there (MARKGLEAN).
  static constexpr std::size_t kGuard = 16;

  Copy(int fd, std::string_view name, bool strict = false)
      : fd_(fd), name_(name), strict_(strict) {}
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

  // The scanner may move the piece forward on its own, over bytes it has
  // put ahead of their turn, while the piece begins before this: where a
  // piece that begins at or past it makes a write due.
  const std::uint8_t* writeMark() const { return base() + kWriteSize; }
  // Takes the piece the scanner moved: from `piece` to `end`, no further
  // than room() allowed, held when it is a literal or an array the scanner
  // holds whole, and a strict copy keeping back the bytes from `kept` on
  // (null for none), as Settle, Hold, Keep and Release would have made it.
  void Place(std::uint8_t* piece, std::uint8_t* end, bool held, std::uint8_t* kept) {
    piece_ = piece;
    end_ = end;
    held_ = held;
    if (strict_) kept_ = kept;
  }
  // Where a strict copy keeps bytes back from, or null.
  std::uint8_t* kept() const { return kept_; }

  // Puts `bytes`, no longer than the piece, in its place.
  void ReplacePiece(std::string_view bytes);

  // A string held in the piece, from its "(" or "<" at `begin` to one past
  // its ")" or ">" at `end`, indices in the piece.
  struct String {
    std::uint16_t begin;
    std::uint16_t end;
    bool hex;
  };
  // Empties the piece's `strings`, in their order, to () or <>; where
  // `keepLength`, spaces follow each up to its length, so that a count of
  // bytes that the job gives for them stays true.
  void EmptyStrings(std::span<const String> strings, bool keepLength);

  // The piece, a literal or a comment just begun, may change until it is
  // settled: Flush leaves it.
  void Hold() { held_ = true; }
  // Makes the piece final, and writes kWriteSize final bytes once there
  // are that many. False when that write failed.
  bool Settle() { return SettleAllBut(0); }
  // The same, but for the last n bytes, which begin the next piece.
  bool SettleAllBut(std::size_t n) {
    piece_ = end_ - n;
    held_ = false;
    return piece_ < base() + kWriteSize || WriteBlock();
  }
  // Writes every byte that no later input can change: those final, and
  // the piece unless it is held. False when the write failed.
  bool Flush() {
    if (!held_ && !Settle()) return false;
    return WriteFirst(Writable());
  }
  // At the end of the job every byte is final: writes them all, but for
  // those after a Freeze.
  bool Finish() {
    kept_ = nullptr;
    strict_ = false;
    return error_ == 0 && Settle() && WriteFirst(static_cast<std::size_t>(piece_ - base()));
  }

  // A strict copy keeps back the piece, a literal just begun, until
  // Release, through every Settle; others ignore both.
  void Keep() {
    if (strict_) kept_ = piece_;
  }
  void Release() { kept_ = nullptr; }
  // The bytes kept back for a literal since Keep.
  std::size_t keptLength() const {
    return kept_ == nullptr ? 0 : static_cast<std::size_t>(end_ - kept_);
  }
  // A strict copy ends before `at`, a byte not written yet (at least
  // kGuard bytes before end()), or before the bytes kept since Keep when
  // `at` is null; the copy goes on being read, and dropped. Others ignore
  // it.
  void Freeze(const std::uint8_t* at);

 private:
  // The final bytes that may be written now: a strict copy keeps back its
  // literal and the last kGuard bytes.
  std::size_t Writable() const;
  // Writes kWriteSize final bytes when that many may be written.
  bool WriteBlock();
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
  alignas(kLine) std::uint8_t buffer_[kHistory + kWriteSize + kGuard + kMostKept + kPieceSize];
  // The final bytes not yet written lie from base() to piece_, the piece
  // from there to end_.
  std::uint8_t* piece_ = base();
  std::uint8_t* end_ = base();
  bool held_ = false;
  bool strict_;
  std::uint8_t* kept_ = nullptr;  // the start of the literal a strict copy keeps back
  std::uint64_t gone_ = 0;        // bytes that have left the buffer, written or dropped
  std::uint64_t frozen_ = std::numeric_limits<std::uint64_t>::max();  // where a frozen copy ends
};

#endif
