// The text file, held whole in memory until the end of the run, when it
// writes itself: its first line with the job's page count, then the
// marked text.
#ifndef MARKGLEAN_TEXTFILE_H
#define MARKGLEAN_TEXTFILE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "markglean/escapes.h"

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

  // A line break, CR LF, as far as there is room.
  void AddLineBreak() {
    Add('\r');
    Add('\n');
  }

  // What goes before a literal's text: nothing, a separating space when
  // the file so far ends in a byte above code 32 (codes 128 to 255
  // included), or a line break.
  enum class Lead { kNone, kSpace, kLineBreak };

  // Appends `lead` and the decoded `text` of a literal (the bytes between
  // its parentheses, or a hex string's between < and >), or nothing at all when they do not fit
  // whole; true when nothing was left out. An empty text gets its lead only when `leadWhenEmpty`.
  bool AddText(std::span<const std::uint8_t> text, Lead lead, bool leadWhenEmpty,
               Decoder decode = DecodeText);

  // Writes the page count into the first line. A count too long for its
  // field widens the line; what that pushes past kSize is dropped.
  void SetPageCount(std::int64_t pages);

  // Writes the file, whole, to `fd`: 0 or the errno value of the write
  // that failed.
  int Write(int fd) const;

 private:
  std::size_t length_ = 0;
  std::uint8_t bytes_[kSize];
};

#endif
