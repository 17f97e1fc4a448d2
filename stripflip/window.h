// A stretch of the file that the run reads in one call, changes in memory
// and writes back in one call: the strips, FillOrder entries and
// PageNumber entries of the pages that lie in it. A fax page takes a few
// KiB, so a window takes a few pages or more, and most of the calls a page
// costs are its directory's read in the survey. Bytes the run does
// not change go back as they were read.
#ifndef STRIPFLIP_WINDOW_H
#define STRIPFLIP_WINDOW_H

#include <cstddef>
#include <cstdint>

#include "stripflip/tifffile.h"

class Window {
 public:
  // The most a window spans. Windows of 512 KiB and 1 MiB, which leave
  // the processor's second-level cache between the read, the mirroring
  // and the write, made a run 15 to 35% slower in make bench; one of
  // 256 KiB takes two or three fax pages. A page that spans more is
  // converted by its own reads and writes.
#ifdef STRIPFLIP_WINDOW_SIZE
  static constexpr std::size_t kSize = STRIPFLIP_WINDOW_SIZE;
#else
  static constexpr std::size_t kSize = 256 * 1024;
#endif

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Empties it, for the next pages.
  void Clear() { begin_ = end_ = 0; }
  // Widens it to take [begin, end) as well, not empty. False, nothing
  // taken, when it would then span more than kSize.
  bool Take(std::uint64_t begin, std::uint64_t end);
  bool empty() const { return begin_ == end_; }

  // Reads what it spans, in one call where the system gives it whole,
  // after mapping the pages of its bytes that no load has used yet.
  // False when the read failed or came short: the file was cut.
  bool Load(TiffFile* file);
  // The byte at `offset`, which it spans, as loaded and changed.
  std::uint8_t* At(std::uint64_t offset) { return bytes_ + (offset - begin_); }
  // Writes back what it spans, in one call, after one look at the file's
  // size. False when the write failed or the size changed.
  bool Store(TiffFile* file) const;

 private:
  // Pages are mapped kMapStep at a time, so that windows that grow by a
  // few pages each take no call each.
  static constexpr std::size_t kMapStep = 64 * 1024;
  void MapTo(std::size_t size);

  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
  // How far from the start of bytes_ MapTo has mapped the pages.
  std::size_t mapped_ = 0;
  std::uint8_t bytes_[kSize];
};

#endif
