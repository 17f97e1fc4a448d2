/*
 * Wraps POSIX file calls so that each returns 0 or the errno value and hands its result back
 * through a pointer. Many of them are made again while a signal interrupts them. Open and Dup give
 * descriptors of 3 or more with close-on-exec set. stat results are reduced to device, inode, size
 * and kind.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sys {

namespace {

// A system call, made again for as long as a signal interrupts it.
template <typename Call>
auto Retrying(Call call) {
  // Declaring the result with the call's own type lets one template serve both int and ssize_t
  // calls.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

FileStatus::Kind KindOf(mode_t mode) {
  using Kind = FileStatus::Kind;
  if (S_ISREG(mode)) return Kind::kRegular;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISFIFO(mode)) return Kind::kPipe;
  if (S_ISSOCK(mode)) return Kind::kSocket;
  if (S_ISCHR(mode)) return Kind::kCharacterDevice;
  if (S_ISBLK(mode)) return Kind::kBlockDevice;
  return Kind::kOther;
}

int Status(const struct stat& st, FileStatus* status) {
  *status = FileStatus{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), KindOf(st.st_mode)};
  return 0;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode, int* fd) {
  int opened = Retrying([&] { return open(path, flags | O_CLOEXEC, mode); });
  if (opened < 0) return errno;
  // A descriptor of 0 to 2 means a standard stream was closed. Moving the file to 3 or above keeps
  // output meant for standard output or error out of it.
  if (opened <= 2) {
    const int moved = fcntl(opened, F_DUPFD_CLOEXEC, 3);
    // errno is saved first because close may change it.
    const int error = errno;
    close(opened);
    if (moved < 0) return error;
    opened = moved;
  }
  *fd = opened;
  return 0;
}

int Read(int fd, void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  const ssize_t n = Retrying([&] { return read(fd, buffer, count); });
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int Poll(int fd, short events, int timeoutMs, bool* ready) {
  pollfd one = {fd, events, 0};
  const int n = Retrying([&] { return poll(&one, 1, timeoutMs); });
  if (n < 0) return errno;
  *ready = n > 0 && (one.revents & events) != 0;
  return 0;
}

int Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset, std::size_t* got) {
  *got = 0;
  const ssize_t n = Retrying([&] { return pread(fd, buffer, count, static_cast<off_t>(offset)); });
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int WriteAll(int fd, const void* buffer, std::size_t count, std::size_t* done) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  *done = 0;
  // A write may take only part of the bytes. *done records how far it got, even when a later write
  // fails.
  while (*done < count) {
    const ssize_t n = Retrying([&] { return write(fd, bytes + *done, count - *done); });
    if (n < 0) return errno;
    // A write that accepts nothing would loop forever, so it is reported as ENOSPC.
    if (n == 0) return ENOSPC;
    *done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PwriteAll(int fd, const void* buffer, std::size_t count, std::uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = Retrying(
        [&] { return pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done)); });
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int Flock(int fd, int operation) {
  return Retrying([&] { return flock(fd, operation); }) == 0 ? 0 : errno;
}

int Ftruncate(int fd, std::uint64_t size) {
  return Retrying([&] { return ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

int Fstat(int fd, FileStatus* status) {
  struct stat st;
  return fstat(fd, &st) == 0 ? Status(st, status) : errno;
}

int Stat(const char* path, FileStatus* status) {
  struct stat st;
  return stat(path, &st) == 0 ? Status(st, status) : errno;
}

int Lseek(int fd, std::int64_t offset, int whence, std::uint64_t* position) {
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) return errno;
  *position = static_cast<std::uint64_t>(at);
  return 0;
}

int Close(int fd) { return close(fd) == 0 ? 0 : errno; }

int Dup2(int from, int to) {
  return Retrying([&] { return dup2(from, to); }) >= 0 ? 0 : errno;
}

int Dup(int fd, int* copy) {
  *copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return *copy >= 0 ? 0 : errno;
}

int Rename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

int Unlink(const char* path) { return unlink(path) == 0 ? 0 : errno; }

mode_t Umask(mode_t mask) { return umask(mask); }

}  // namespace sys
