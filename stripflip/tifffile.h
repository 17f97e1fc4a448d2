// The TIFF file a run changes in place, read and written at explicit
// offsets.
#ifndef STRIPFLIP_TIFFFILE_H
#define STRIPFLIP_TIFFFILE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stripflip/tiff.h"

class TiffFile {
 public:
  // What failed, for the run to name it. kResized: another program made
  // the file shorter or longer than it was measured.
  enum class Failure { kNone, kRead, kWrite, kResized };

  TiffFile(int fd, std::string_view name, ByteOrder order = ByteOrder::kLittleEndian)
      : fd_(fd), name_(name), order_(order) {}
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  std::string_view name() const { return name_; }
  // The order of its values, as its header says.
  ByteOrder order() const { return order_; }
  void SetOrder(ByteOrder order) { order_ = order; }
  Failure failure() const { return failure_; }
  int error() const { return error_; }

  // Takes the file's size, which the run never changes. False when it
  // cannot be told.
  bool Measure();
  std::uint64_t size() const { return size_; }

  // Reads up to `count` bytes at `offset`, until all are in or the file
  // ends; *got says how many came. False when a read failed.
  bool Read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* got);
  // Writes `count` bytes at `offset`, inside the file as measured. The
  // size is looked at first: a file that another program cut short must
  // not grow back, nor one that it is writing be changed further. False,
  // nothing written, when the size changed or the write failed.
  bool Write(std::uint64_t offset, const void* buffer, std::size_t count);
  // Records that the file no longer has the size measured, as a read that
  // came short inside it shows; returns false.
  bool Resized() { return Failed(Failure::kResized, 0); }

 private:
  bool Failed(Failure failure, int error);

  int fd_;
  std::string_view name_;
  ByteOrder order_;
  std::uint64_t size_ = 0;
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

#endif
