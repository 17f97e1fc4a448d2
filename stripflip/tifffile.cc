/*
 * Wraps a descriptor for reads and writes at explicit offsets. Failed stores each failure and its
 * error and returns false, so callers return its result directly. Measure must run first: size_
 * starts at 0, and Write checks the file's current end against it.
 */
#include "stripflip/tifffile.h"

#include <unistd.h>

#include "platform/files.h"

bool TiffFile::Failed(Failure failure, int error) {
  failure_ = failure;
  error_ = error;
  return false;
}

bool TiffFile::Measure() {
  sys::FileStatus status;
  if (const int error = sys::Fstat(fd_, &status); error != 0) return Failed(Failure::kRead, error);
  size_ = status.size;
  return true;
}

bool TiffFile::Read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  *got = 0;
  while (*got < count) {
    std::size_t n = 0;
    if (const int error = sys::Pread(fd_, bytes + *got, count - *got, offset + *got, &n);
        error != 0)
      return Failed(Failure::kRead, error);
    // A zero-byte read marks the end of the file; the caller sees it as *got below count.
    if (n == 0) break;
    *got += n;
  }
  return true;
}

bool TiffFile::Write(std::uint64_t offset, const void* buffer, std::size_t count) {
  std::uint64_t size = 0;
  if (const int error = sys::Lseek(fd_, 0, SEEK_END, &size); error != 0)
    return Failed(Failure::kWrite, error);
  if (size != size_ || offset + count > size_) return Resized();
  if (const int error = sys::PwriteAll(fd_, buffer, count, offset); error != 0)
    return Failed(Failure::kWrite, error);
  return true;
}
