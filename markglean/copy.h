// The PostScript copy of the job on its way to its file.
#ifndef MARKGLEAN_COPY_H
#define MARKGLEAN_COPY_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes that the scanner has passed are final. The piece it is still
// looking at, a literal or a comment of at most kPieceSize bytes that it
// may cut back when it empties a literal, follows them in the same
// buffer, so that making the piece final moves no byte. The buffer is
// written once it holds kWriteSize final bytes, and at the end.
class Copy {
 public:
  static constexpr std::size_t kPieceSize = 8192;
  static constexpr std::size_t kWriteSize = 64 * 1024;

  Copy(int fd, std::string_view name) : fd_(fd), name_(name) {}
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  std::string_view name() const { return name_; }
  // The errno value of the write that failed, or 0.
  int error() const { return error_; }

  const std::uint8_t* piece() const { return buffer_ + final_; }
  std::size_t pieceLength() const { return pieceLength_; }
  std::size_t room() const { return kPieceSize - pieceLength_; }
  // True when the piece holds `text` from index `at` on.
  bool PieceHas(std::string_view text, std::size_t at) const;

  // Appends c to the piece, making a full piece final first. False when
  // that made a write fail.
  bool Append(std::uint8_t c);
  // Appends n bytes for which there is room().
  void AppendRun(const std::uint8_t* bytes, std::size_t n);
  // Puts `bytes`, no longer than the piece, in its place.
  void ReplacePiece(std::string_view bytes);

  // Makes the piece final, and writes the buffer once it holds kWriteSize
  // final bytes. False when that write failed.
  bool Settle();
  // Writes the final bytes. False when the write failed.
  bool Write();

 private:
  int fd_;
  std::string_view name_;
  int error_ = 0;
  std::size_t final_ = 0;
  std::size_t pieceLength_ = 0;
  std::uint8_t buffer_[kWriteSize + kPieceSize];
};

#endif
