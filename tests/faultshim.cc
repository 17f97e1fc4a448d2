// Loaded with LD_PRELOAD: makes one system call on a file fail, to see
// what the tools do with it. FAULT_OP names the kind (read, write, close,
// lseek, open, dup (fcntl's F_DUPFD), dup2, rename or unlink), FAULT_AT the
// call of that kind to fail, counted from 1 over the process's files
// (descriptors from 3 up; for read, standard input too; for dup, every
// descriptor; for open, rename and unlink, every name),
// FAULT_ERRNO its error (EIO unless given). With FAULT_STOP set, that call
// does not fail: the process stops itself (SIGSTOP) before it, so that a
// test can act at that point, and makes the call once continued.
// FAULT_COUNT, a path, receives how many calls of the kind there were and
// how many bytes they asked to move, kept up to date as they come: the
// tools end without running destructors. FAULT_CLOCK_LEAP_MS makes the
// monotonic clock leap that many milliseconds further at each reading, so
// that a test sees what a long run does without taking long.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { kNone, kRead, kWrite, kClose, kLseek, kOpen, kDup, kDup2, kRename, kUnlink };

Op op = Op::kNone;
long failAt = 0;
bool stopThere = false;
long calls = 0;
long long bytes = 0;
int error = EIO;
int countFd = -1;
long long clockLeapMs = 0;
long long clockReadings = 0;

Op OpNamed(const char* name) {
  if (name == nullptr) return Op::kNone;
  if (std::strcmp(name, "read") == 0) return Op::kRead;
  if (std::strcmp(name, "write") == 0) return Op::kWrite;
  if (std::strcmp(name, "close") == 0) return Op::kClose;
  if (std::strcmp(name, "lseek") == 0) return Op::kLseek;
  if (std::strcmp(name, "open") == 0) return Op::kOpen;
  if (std::strcmp(name, "dup") == 0) return Op::kDup;
  if (std::strcmp(name, "dup2") == 0) return Op::kDup2;
  if (std::strcmp(name, "rename") == 0) return Op::kRename;
  if (std::strcmp(name, "unlink") == 0) return Op::kUnlink;
  return Op::kNone;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void RecordCount() {
  if (countFd < 0) return;
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%20ld %20lld\n", calls, bytes);
  static auto pwriteNext = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  pwriteNext(countFd, text, static_cast<size_t>(n), 0);
}

__attribute__((constructor)) void Start() {
  op = OpNamed(std::getenv("FAULT_OP"));
  if (const char* at = std::getenv("FAULT_AT")) failAt = std::atol(at);
  if (const char* e = std::getenv("FAULT_ERRNO")) error = std::atoi(e);
  stopThere = std::getenv("FAULT_STOP") != nullptr;
  if (const char* leap = std::getenv("FAULT_CLOCK_LEAP_MS")) clockLeapMs = std::atoll(leap);
  if (const char* path = std::getenv("FAULT_COUNT")) {
    // Past the interposed open: the shim's own file is not counted.
    countFd = Next<int (*)(const char*, int, ...)>("open")(
        path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RecordCount();
  }
}

// True when this call is the one to fail; stops the process before the
// call instead where FAULT_STOP asks for it.
bool Fails(Op kind, int fd, size_t n = 0) {
  const bool byName =
      kind == Op::kOpen || kind == Op::kRename || kind == Op::kUnlink || kind == Op::kDup;
  const bool counted = kind == op && (fd >= 3 || (kind == Op::kRead && fd == 0) || byName);
  if (!counted || (fd >= 0 && fd == countFd)) return false;
  ++calls;
  bytes += static_cast<long long>(n);
  RecordCount();
  if (calls != failAt) return false;
  if (stopThere) {
    raise(SIGSTOP);
    return false;
  }
  errno = error;
  return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n) {
  static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  return Fails(Op::kRead, fd, n) ? -1 : next(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return Fails(Op::kRead, fd, n) ? -1 : next(fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) { return pread(fd, buf, n, at); }

ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Fails(Op::kWrite, fd, n) ? -1 : next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Fails(Op::kWrite, fd, n) ? -1 : next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

off_t lseek(int fd, off_t offset, int whence) {
  static auto next = Next<off_t (*)(int, off_t, int)>("lseek");
  return Fails(Op::kLseek, fd) ? -1 : next(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

// The descriptor an open will make is not known before it: -1 stands for it.
int open(const char* path, int flags, ...) {
  static auto next = Next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Fails(Op::kOpen, -1) ? -1 : next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open(path, flags, mode);
}

// Only the commands that make a descriptor are in question.
int fcntl(int fd, int cmd, ...) {
  static auto next = Next<int (*)(int, int, ...)>("fcntl");
  va_list args;
  va_start(args, cmd);
  const long argument = va_arg(args, long);
  va_end(args);
  const bool dup = cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC;
  return dup && Fails(Op::kDup, fd) ? -1 : next(fd, cmd, argument);
}

int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  const long argument = va_arg(args, long);
  va_end(args);
  return fcntl(fd, cmd, argument);
}

int dup2(int from, int to) {
  static auto next = Next<int (*)(int, int)>("dup2");
  return Fails(Op::kDup2, from) ? -1 : next(from, to);
}

int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  return Fails(Op::kRename, -1) ? -1 : next(from, to);
}

int unlink(const char* path) {
  static auto next = Next<int (*)(const char*)>("unlink");
  return Fails(Op::kUnlink, -1) ? -1 : next(path);
}

int close(int fd) {
  static auto next = Next<int (*)(int)>("close");
  if (Fails(Op::kClose, fd)) {
    next(fd);  // released all the same, as Linux does after EIO
    return -1;
  }
  return next(fd);
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  static auto next = Next<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  const int result = next(id, ts);
  if (result != 0 || id != CLOCK_MONOTONIC || clockLeapMs <= 0) return result;
  const long long leap = ++clockReadings * clockLeapMs;
  ts->tv_sec += static_cast<time_t>(leap / 1000);
  ts->tv_nsec += static_cast<long>(leap % 1000) * 1000000L;
  if (ts->tv_nsec >= 1000000000L) {
    ts->tv_nsec -= 1000000000L;
    ++ts->tv_sec;
  }
  return result;
}

}  // extern "C"
