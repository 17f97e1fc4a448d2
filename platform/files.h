// The system calls both tools make on files, one function each. Every
// function makes the system call it is named after, made again when a
// signal interrupts it, and returns 0 or the errno value it failed with;
// counts come back through out-parameters. Nothing is buffered, cached or
// positioned here: buffers and offsets belong to the caller.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace sys {

// open(2), with O_CLOEXEC added. A descriptor from 0 to 2, which the
// system hands out when a standard stream is closed, is moved above them
// (fcntl(2) F_DUPFD_CLOEXEC), so that console lines never land in a file.
int Open(const char* path, int flags, mode_t mode, int* fd);

// One read(2): what the system has, fewer from a pipe or at the end of a
// file, none at the end.
int Read(int fd, void* buffer, std::size_t count, std::size_t* got);

// One poll(2) on fd for `events` (POLLIN and the like), waiting no longer
// than timeoutMs (0: not at all); *ready says whether any of them came.
int Poll(int fd, short events, int timeoutMs, bool* ready);

// One pread(2) at `offset`; the descriptor's position stays.
int Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset, std::size_t* got);

// write(2) until all `count` bytes are written; *done says how many were
// when it fails. A write that makes no progress and names no error fails
// with ENOSPC.
int WriteAll(int fd, const void* buffer, std::size_t count, std::size_t* done);

// pwrite(2) at `offset` until all `count` bytes are written.
int PwriteAll(int fd, const void* buffer, std::size_t count, std::uint64_t offset);

// flock(2) with `operation` (LOCK_EX | LOCK_NB and the like).
int Flock(int fd, int operation);

// ftruncate(2).
int Ftruncate(int fd, std::uint64_t size);

// What fstat(2) and stat(2) tell of a file that the tools look at: which
// file it is, its size and its kind.
struct FileStatus {
  enum class Kind { kRegular, kDirectory, kPipe, kSocket, kCharacterDevice, kBlockDevice, kOther };
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  Kind kind = Kind::kOther;  // a pipe is a FIFO or an unnamed pipe
  // The same file, whatever names or descriptors lead to it.
  bool SameFile(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
};
int Fstat(int fd, FileStatus* status);
int Stat(const char* path, FileStatus* status);

// lseek(2) by `offset` from `whence` (SEEK_SET, SEEK_END); *position says
// where the descriptor is then. From SEEK_END by 0 it tells a file's size
// at the cost of the call alone.
int Lseek(int fd, std::int64_t offset, int whence, std::uint64_t* position);

// close(2). The descriptor is gone even when it reports an error, so it
// is never made again.
int Close(int fd);

// dup2(2): `to` becomes another descriptor of what `from` is, without
// O_CLOEXEC.
int Dup2(int from, int to);

// Another descriptor of what `fd` is, above the standard ones, with
// O_CLOEXEC (fcntl(2) F_DUPFD_CLOEXEC), in *copy.
int Dup(int fd, int* copy);

// rename(2), in place of whatever `to` names.
int Rename(const char* from, const char* to);

// unlink(2).
int Unlink(const char* path);

// umask(2): the bits of `mask` are left out of the modes of the files the
// process creates from now on; the mask before comes back.
mode_t Umask(mode_t mask);

}  // namespace sys

#endif
