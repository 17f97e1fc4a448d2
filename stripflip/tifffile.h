// The TIFF file a run changes in place, read and written at explicit
// offsets.
#ifndef STRIPFLIP_TIFFFILE_H
#define STRIPFLIP_TIFFFILE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

class TiffFile {
 public:
  // What failed, for the run to name it.
  enum class Failure { kNone, kRead, kWrite };

  TiffFile(int fd, std::string_view name) : fd_(fd), name_(name) {}
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  int fd() const { return fd_; }
  std::string_view name() const { return name_; }
  Failure failure() const { return failure_; }
  int error() const { return error_; }

  // Reads up to `count` bytes at `offset`, until all are in or the file
  // ends; *got says how many came. False when a read failed.
  bool Read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* got);
  // Writes `count` bytes at `offset`. False when the write failed.
  bool Write(std::uint64_t offset, const void* buffer, std::size_t count);
  // The file's size now. False when it cannot be told.
  bool Size(std::uint64_t* size);

 private:
  bool Failed(Failure failure, int error);

  int fd_;
  std::string_view name_;
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

#endif
