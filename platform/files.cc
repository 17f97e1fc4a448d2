#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Positions of the regular files DosOpen opened, by handle. Every other
// handle (standard streams, pipes, devices) uses the system's position.
constexpr FileHandle kTrackedHandles = 64;
struct Position {
  bool tracked;
  std::uint64_t at;
};
Position positions[kTrackedHandles];

Position* Tracked(FileHandle handle) {
  return handle < kTrackedHandles && positions[handle].tracked ? &positions[handle] : nullptr;
}

void Untrack(FileHandle handle) {
  if (handle < kTrackedHandles) positions[handle].tracked = false;
}

ReturnCode LastError() { return static_cast<ReturnCode>(errno); }

// A system call, made again for as long as a signal interrupts it.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Closes fd after a failure that follows a successful open.
ReturnCode Abandon(int fd) {
  const ReturnCode rc = LastError();
  close(fd);
  return rc;
}

volatile std::sig_atomic_t stopSignal = 0;

void RecordStop(int signal) { stopSignal = signal; }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

ReturnCode Identify(int statResult, const struct stat& st, FileIdentity* identity) {
  if (statResult != 0) return LastError();
  *identity = FileIdentity{st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
  return 0;
}

}  // namespace

ReturnCode DosOpen(const char* name, FileHandle* handle, std::uint32_t* action,
                   std::uint32_t /*initialSize*/, std::uint32_t /*attribute*/,
                   std::uint32_t openFlags, std::uint32_t openMode,
                   void* /*extendedAttributes*/) {
  const std::uint32_t ifExists = openFlags & 0x000F;
  if (ifExists != OPEN_ACTION_OPEN_IF_EXISTS && ifExists != OPEN_ACTION_REPLACE_IF_EXISTS)
    return EINVAL;
  static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
  if ((openMode & 0x0007) > OPEN_ACCESS_READWRITE) return EINVAL;
  const int flags = kAccess[openMode & 0x0007] | O_CLOEXEC | O_NOCTTY;

  std::uint32_t did = FILE_EXISTED;
  int fd = Retrying([&] { return open(name, flags); });
  if (fd < 0 && errno == ENOENT && (openFlags & 0x00F0) == OPEN_ACTION_CREATE_IF_NEW) {
    // Without O_EXCL, so that a symlink to a missing file creates it.
    fd = Retrying([&] { return open(name, flags | O_CREAT, 0666); });
    did = FILE_CREATED;
  }
  if (fd < 0) return LastError();
  if (fd <= 2) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return Abandon(fd);
    close(fd);
    fd = moved;
  }

  struct stat st;
  if (fstat(fd, &st) != 0) return Abandon(fd);
  const bool regular = S_ISREG(st.st_mode);
  const bool deny = (openMode & (OPEN_SHARE_DENYREADWRITE | OPEN_SHARE_DENYWRITE)) != 0;
  if (regular && deny && Retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0)
    return Abandon(fd);
  if (regular && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    if (ftruncate(fd, 0) != 0) return Abandon(fd);
    if (did == FILE_EXISTED) did = FILE_TRUNCATED;
  }
  if (regular && static_cast<FileHandle>(fd) < kTrackedHandles) positions[fd] = Position{true, 0};
  *handle = static_cast<FileHandle>(fd);
  if (action != nullptr) *action = did;
  return 0;
}

ReturnCode DosRead(FileHandle handle, void* buffer, std::uint32_t count,
                   std::uint32_t* bytesRead) {
  *bytesRead = 0;
  Position* p = Tracked(handle);
  const int fd = static_cast<int>(handle);
  const ssize_t n = Retrying([&] {
    return p != nullptr ? pread(fd, buffer, count, static_cast<off_t>(p->at))
                        : read(fd, buffer, count);
  });
  if (n < 0) return LastError();
  *bytesRead = static_cast<std::uint32_t>(n);
  if (p != nullptr) p->at += static_cast<std::uint64_t>(n);
  return 0;
}

ReturnCode DosWrite(FileHandle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t* bytesWritten) {
  Position* p = Tracked(handle);
  const int fd = static_cast<int>(handle);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  ReturnCode rc = 0;
  while (done < count && rc == 0) {
    const ssize_t n = Retrying([&] {
      return p != nullptr ? pwrite(fd, bytes + done, count - done, static_cast<off_t>(p->at + done))
                          : write(fd, bytes + done, count - done);
    });
    if (n > 0) done += static_cast<std::uint32_t>(n);
    else rc = n < 0 ? LastError() : ENOSPC;  // no progress and no error: the device is full
  }
  if (p != nullptr) p->at += done;
  *bytesWritten = done;
  return rc;
}

ReturnCode DosSetFilePtr(FileHandle handle, std::int64_t distance,
                         std::uint32_t method, std::uint64_t* newPosition) {
  if (method > FILE_END) return EINVAL;
  Position* p = Tracked(handle);
  std::int64_t at;
  if (p == nullptr) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    at = lseek(static_cast<int>(handle), static_cast<off_t>(distance), kWhence[method]);
    if (at < 0) return LastError();
  } else {
    struct stat st;
    if (method == FILE_END && fstat(static_cast<int>(handle), &st) != 0) return LastError();
    const std::int64_t base = method == FILE_BEGIN     ? 0
                              : method == FILE_CURRENT ? static_cast<std::int64_t>(p->at)
                                                       : st.st_size;
    if (distance < -base) return EINVAL;
    at = base + distance;
    p->at = static_cast<std::uint64_t>(at);
  }
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(at);
  return 0;
}

ReturnCode DosSetFileSize(FileHandle handle, std::uint64_t size) {
  return ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0 ? 0 : LastError();
}

ReturnCode DosClose(FileHandle handle) {
  Untrack(handle);
  // The handle is gone after close(2) even when it reports an error, so
  // it is never retried.
  return close(static_cast<int>(handle)) == 0 ? 0 : LastError();
}

ReturnCode DosDupHandle(FileHandle source, FileHandle* target) {
  // The system's position of a tracked handle never moved: set it, so
  // that the duplicate goes on from where the source stands.
  const Position* p = Tracked(source);
  if (p != nullptr && lseek(static_cast<int>(source), static_cast<off_t>(p->at), SEEK_SET) < 0)
    return LastError();
  const int fd = *target == kNewHandle ? fcntl(static_cast<int>(source), F_DUPFD_CLOEXEC, 0)
                                       : dup2(static_cast<int>(source), static_cast<int>(*target));
  if (fd < 0) return LastError();
  if (fd != static_cast<int>(source)) Untrack(static_cast<FileHandle>(fd));
  *target = static_cast<FileHandle>(fd);
  return 0;
}

ReturnCode DosQueryHandleIdentity(FileHandle handle, FileIdentity* identity) {
  struct stat st;
  return Identify(fstat(static_cast<int>(handle), &st), st, identity);
}

ReturnCode DosQueryPathIdentity(const char* name, FileIdentity* identity) {
  struct stat st;
  return Identify(stat(name, &st), st, identity);
}

void IgnoreWriteSignals() {
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
}

void DeferStopSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) Handle(signal, RecordStop);
}

int StopSignal() { return stopSignal; }

void DosExit(std::uint32_t status) { _exit(static_cast<int>(status)); }
