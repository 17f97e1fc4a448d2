// Loaded with LD_PRELOAD: makes one system call on a file fail, to see
// what the tools do with it. FAULT_OP names the kind (read, write or
// close), FAULT_AT the call of that kind to fail, counted from 1 over the
// process's files (descriptors from 3 up; for read, standard input too),
// FAULT_ERRNO its error (EIO unless given). With FAULT_STOP set, that call
// does not fail: the process stops itself (SIGSTOP) before it, so that a
// test can act at that point, and makes the call once continued.
// FAULT_COUNT, a path, receives how many calls of the kind there were and
// how many bytes they asked to move, kept up to date as they come: the
// tools end without running destructors.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { kNone, kRead, kWrite, kClose };

Op op = Op::kNone;
long failAt = 0;
bool stopThere = false;
long calls = 0;
long long bytes = 0;
int error = EIO;
int countFd = -1;

Op OpNamed(const char* name) {
  if (name == nullptr) return Op::kNone;
  if (std::strcmp(name, "read") == 0) return Op::kRead;
  if (std::strcmp(name, "write") == 0) return Op::kWrite;
  if (std::strcmp(name, "close") == 0) return Op::kClose;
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
  if (const char* path = std::getenv("FAULT_COUNT")) {
    countFd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RecordCount();
  }
}

// True when this call is the one to fail; stops the process before the
// call instead where FAULT_STOP asks for it.
bool Fails(Op kind, int fd, size_t n = 0) {
  const bool counted = kind == op && (fd >= 3 || (kind == Op::kRead && fd == 0));
  if (!counted || fd == countFd) return false;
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

int close(int fd) {
  static auto next = Next<int (*)(int)>("close");
  if (Fails(Op::kClose, fd)) {
    next(fd);  // released all the same, as Linux does after EIO
    return -1;
  }
  return next(fd);
}

}  // extern "C"
