// The text file, held whole in memory until the end of the run: its first
// line with the job's page count, then the marked text.
#ifndef MARKGLEAN_TEXTFILE_H
#define MARKGLEAN_TEXTFILE_H

#include <cstddef>
#include <cstdint>
#include <span>

class TextFile {
 public:
  // The most the file holds, its first line included.
  static constexpr std::size_t kSize = 8192;

  // Starts with the first line, its page count still blank.
  TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {bytes_, length_}; }

  // Appends c while there is room; what does not fit is dropped.
  void Add(std::uint8_t c) {
    if (length_ < kSize) bytes_[length_++] = c;
  }

  // Adds the separating space that the text of the next literal is due:
  // after a byte above code 32, codes 128 to 255 included.
  void AddSeparator();

  // Appends the text of `literal`, a whole string literal with its
  // parentheses, with its escapes decoded; skips it whole when its raw
  // text does not fit.
  void AddLiteral(std::span<const std::uint8_t> literal);

  // Writes the page count into the first line. A count too long for its
  // field widens the line; what that pushes past kSize is dropped.
  void SetPageCount(std::int64_t pages);

 private:
  std::size_t length_ = 0;
  std::uint8_t bytes_[kSize];
};

#endif
