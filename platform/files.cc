#include "platform/files.h"

#include "platform/blockcache.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A sequential handle either holds bytes read ahead (buf[start, end)) or
// bytes written behind (buf[0, end)), never both.
enum class SlotMode { kIdle, kReading, kWriting };

// Kept without member initialisers: the table is zero at start without a
// constructor that would touch every buffer's page.
struct Slot {
  bool used;
  int fd;
  SlotMode mode;
  std::uint32_t start;
  std::uint32_t end;
  ReturnCode error;  // a failed push poisons the handle until it is closed

  unsigned char buf[kSequentialBufferSize];
};

// Standard input and output and two output files are all a tool here
// keeps open at once.
constexpr int kSlots = 4;
Slot slots[kSlots];

constexpr FileHandle kStandardInput = 0;
constexpr FileHandle kStandardOutput = 1;

// Standard output is written behind unless a person watches it. Asked
// once; a plain flag, so that no C++ runtime is needed for a guarded static.
int standardOutputBuffered = -1;
bool StandardOutputIsBuffered() {
  if (standardOutputBuffered < 0)
    standardOutputBuffered = isatty(static_cast<int>(kStandardOutput)) == 0 ? 1 : 0;
  return standardOutputBuffered == 1;
}

// Which slot serves a handle, for the low handles a tool uses: 0 for none,
// else the slot's index + 1. Every read and write asks, so it is a lookup.
constexpr FileHandle kMappedHandles = 64;
std::uint8_t slotOfHandle[kMappedHandles];

Slot* FindSlot(FileHandle handle) {
  if (handle < kMappedHandles) {
    const int k = slotOfHandle[handle];
    return k != 0 ? &slots[k - 1] : nullptr;
  }
  for (Slot& s : slots)
    if (s.used && s.fd == static_cast<int>(handle)) return &s;
  return nullptr;
}

Slot* AttachSlot(int fd) {
  for (int k = 0; k < kSlots; ++k) {
    Slot& s = slots[k];
    if (!s.used) {
      s.used = true;
      s.fd = fd;
      s.mode = SlotMode::kIdle;
      s.start = s.end = 0;
      s.error = 0;
      if (static_cast<FileHandle>(fd) < kMappedHandles)
        slotOfHandle[fd] = static_cast<std::uint8_t>(k + 1);
      return &s;
    }
  }
  return nullptr;  // no slot left: the handle works unbuffered
}

void ReleaseSlot(Slot* s) {
  if (static_cast<FileHandle>(s->fd) < kMappedHandles) slotOfHandle[s->fd] = 0;
  s->used = false;
  s->fd = -1;
}

ReturnCode ReadSome(int fd, void* buffer, std::uint32_t count,
                    std::uint32_t* got) {
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0) {
      *got = static_cast<std::uint32_t>(n);
      return 0;
    }
    if (errno != EINTR) return static_cast<ReturnCode>(errno);
  }
}

// Reads until `count` bytes are in or the file ends.
ReturnCode ReadFull(int fd, void* buffer, std::uint32_t count,
                    std::uint32_t* bytesRead) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    std::uint32_t got = 0;
    ReturnCode rc = ReadSome(fd, p + done, count - done, &got);
    if (rc != 0) {
      *bytesRead = done;
      return rc;
    }
    if (got == 0) break;
    done += got;
  }
  *bytesRead = done;
  return 0;
}

ReturnCode WriteFull(int fd, const void* buffer, std::uint32_t count,
                     std::uint32_t* bytesWritten) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *bytesWritten = done;
      return static_cast<ReturnCode>(errno);
    }
    if (n == 0) {  // no progress and no error: the device takes no more
      *bytesWritten = done;
      return ENOSPC;
    }
    done += static_cast<std::uint32_t>(n);
  }
  *bytesWritten = done;
  return 0;
}

ReturnCode Push(Slot* s) {
  if (s->mode != SlotMode::kWriting) return s->error;
  std::uint32_t written = 0;
  ReturnCode rc = WriteFull(s->fd, s->buf, s->end, &written);
  s->mode = SlotMode::kIdle;
  s->start = s->end = 0;
  if (rc != 0) s->error = rc;
  return s->error;
}

// Gives back the bytes read ahead but not delivered, so that the file
// position is the one the caller has seen.
ReturnCode DropReadAhead(Slot* s) {
  if (s->mode != SlotMode::kReading) return 0;
  off_t unread = static_cast<off_t>(s->end - s->start);
  s->mode = SlotMode::kIdle;
  s->start = s->end = 0;
  if (unread != 0 && lseek(s->fd, -unread, SEEK_CUR) < 0)
    return static_cast<ReturnCode>(errno);
  return 0;
}

ReturnCode BufferedRead(Slot* s, void* buffer, std::uint32_t count,
                        std::uint32_t* bytesRead) {
  if (s->mode == SlotMode::kWriting) {
    if (ReturnCode rc = Push(s); rc != 0) return rc;
  }
  if (s->mode != SlotMode::kReading || s->start == s->end) {
    s->mode = SlotMode::kIdle;
    s->start = s->end = 0;
    if (count >= kSequentialBufferSize)
      return ReadSome(s->fd, buffer, count, bytesRead);
    std::uint32_t got = 0;
    if (ReturnCode rc = ReadSome(s->fd, s->buf, kSequentialBufferSize, &got);
        rc != 0)
      return rc;
    s->mode = SlotMode::kReading;
    s->end = got;
  }
  std::uint32_t n = s->end - s->start;
  if (n > count) n = count;
  std::memcpy(buffer, s->buf + s->start, n);
  s->start += n;
  *bytesRead = n;
  return 0;
}

ReturnCode BufferedWrite(Slot* s, const void* buffer, std::uint32_t count,
                         std::uint32_t* bytesWritten) {
  if (s->error != 0) return s->error;
  if (ReturnCode rc = DropReadAhead(s); rc != 0) return rc;
  if (s->end + static_cast<std::uint64_t>(count) > kSequentialBufferSize) {
    if (ReturnCode rc = Push(s); rc != 0) return rc;
    if (count >= kSequentialBufferSize) {
      ReturnCode rc = WriteFull(s->fd, buffer, count, bytesWritten);
      if (rc != 0) s->error = rc;
      return rc;
    }
  }
  std::memcpy(s->buf + s->end, buffer, count);
  s->end += count;
  s->mode = SlotMode::kWriting;
  *bytesWritten = count;
  return 0;
}

}  // namespace

ReturnCode DosOpen(const char* name, FileHandle* handle, std::uint32_t* action,
                   std::uint32_t /*initialSize*/, std::uint32_t /*attribute*/,
                   std::uint32_t openFlags, std::uint32_t openMode,
                   void* /*extendedAttributes*/) {
  const std::uint32_t ifExists = openFlags & 0x000F;
  const std::uint32_t ifNew = openFlags & 0x00F0;
  int access;
  switch (openMode & 0x0007) {
    case OPEN_ACCESS_READONLY: access = O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: access = O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: access = O_RDWR; break;
    default: return EINVAL;
  }
  const int base = access | O_CLOEXEC;

  int fd = -1;
  std::uint32_t did = FILE_EXISTED;
  for (;;) {
    if (ifExists != OPEN_ACTION_FAIL_IF_EXISTS) {
      fd = open(name, base);
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      if (errno != ENOENT || ifNew != OPEN_ACTION_CREATE_IF_NEW)
        return static_cast<ReturnCode>(errno);
    } else if (ifNew != OPEN_ACTION_CREATE_IF_NEW) {
      return EINVAL;  // neither opening nor creating is allowed
    }
    fd = open(name, base | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      did = FILE_CREATED;
      break;
    }
    // Lost a race with another creator: open what it made, if allowed.
    if (errno == EINTR || (errno == EEXIST && ifExists != 0)) continue;
    return static_cast<ReturnCode>(errno);
  }

  // Handles 0 to 2 belong to the standard streams even when one of them is
  // closed: a file opened there would receive console lines or be read as
  // input.
  if (fd <= 2) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ReturnCode rc = moved < 0 ? static_cast<ReturnCode>(errno) : 0;
    close(fd);
    if (rc != 0) return rc;
    fd = moved;
  }

  if (openMode & (OPEN_SHARE_DENYREADWRITE | OPEN_SHARE_DENYWRITE)) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      ReturnCode rc = static_cast<ReturnCode>(errno);
      close(fd);
      return rc;
    }
  }

  // Emptied only once the lock is held, so a file another run holds is
  // never truncated under it. Devices such as /dev/null cannot be.
  if (did == FILE_EXISTED && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      ReturnCode rc = static_cast<ReturnCode>(errno);
      close(fd);
      return rc;
    }
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      ReturnCode rc = static_cast<ReturnCode>(errno);
      close(fd);
      return rc;
    }
    did = FILE_TRUNCATED;
  }

  if (openMode & OPEN_FLAGS_SEQUENTIAL) {
    AttachSlot(fd);
  } else {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      blockcache::Attach(fd, static_cast<std::uint64_t>(st.st_size),
                         (openMode & 0x0007) != OPEN_ACCESS_READONLY);
  }
  *handle = static_cast<FileHandle>(fd);
  if (action != nullptr) *action = did;
  return 0;
}

ReturnCode DosRead(FileHandle handle, void* buffer, std::uint32_t count,
                   std::uint32_t* bytesRead) {
  *bytesRead = 0;
  Slot* s = FindSlot(handle);
  if (s == nullptr && handle == kStandardInput)
    s = AttachSlot(static_cast<int>(handle));  // standard input is read in order
  if (s != nullptr) return BufferedRead(s, buffer, count, bytesRead);
  if (blockcache::Cache* c = blockcache::Find(static_cast<int>(handle)))
    return blockcache::Read(c, buffer, count, bytesRead);
  return ReadFull(static_cast<int>(handle), buffer, count, bytesRead);
}

namespace {

// Every write but the small one that fits behind the others.
[[gnu::noinline]] ReturnCode WriteElsewhere(FileHandle handle, Slot* s, const void* buffer,
                                            std::uint32_t count, std::uint32_t* bytesWritten) {
  if (s == nullptr && handle == kStandardOutput && StandardOutputIsBuffered())
    s = AttachSlot(static_cast<int>(handle));
  if (s != nullptr) return BufferedWrite(s, buffer, count, bytesWritten);
  if (blockcache::Cache* c = blockcache::Find(static_cast<int>(handle)))
    return blockcache::Write(c, buffer, count, bytesWritten);
  return WriteFull(static_cast<int>(handle), buffer, count, bytesWritten);
}

}  // namespace

ReturnCode DosWrite(FileHandle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t* bytesWritten) {
  *bytesWritten = 0;
  Slot* s = FindSlot(handle);
  // The common case, kept small: a write that fits behind the others.
  if (s != nullptr && s->mode != SlotMode::kReading && s->error == 0 &&
      count <= kSequentialBufferSize - s->end) {
    std::memcpy(s->buf + s->end, buffer, count);
    s->end += count;
    s->mode = SlotMode::kWriting;
    *bytesWritten = count;
    return 0;
  }
  return WriteElsewhere(handle, s, buffer, count, bytesWritten);
}

ReturnCode DosSetFilePtr(FileHandle handle, std::int64_t distance,
                         std::uint32_t method, std::uint64_t* newPosition) {
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return EINVAL;
  }
  if (blockcache::Cache* c = blockcache::Find(static_cast<int>(handle)))
    return blockcache::Seek(c, distance, method, newPosition);
  if (Slot* s = FindSlot(handle)) {
    if (s->mode == SlotMode::kWriting) {
      if (ReturnCode rc = Push(s); rc != 0) return rc;
    } else if (ReturnCode rc = DropReadAhead(s); rc != 0) {
      return rc;
    }
  }
  off_t pos = lseek(static_cast<int>(handle), static_cast<off_t>(distance), whence);
  if (pos < 0) return static_cast<ReturnCode>(errno);
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(pos);
  return 0;
}

ReturnCode DosResetBuffer(FileHandle handle) {
  if (Slot* s = FindSlot(handle)) return Push(s);
  if (blockcache::Cache* c = blockcache::Find(static_cast<int>(handle))) return blockcache::Flush(c);
  return 0;
}

ReturnCode DosClose(FileHandle handle) {
  ReturnCode rc = 0;
  if (Slot* s = FindSlot(handle)) {
    rc = Push(s);
    ReleaseSlot(s);
  }
  if (blockcache::Cache* c = blockcache::Find(static_cast<int>(handle))) rc = blockcache::Release(c);
  // The descriptor is gone after close(2) even when it reports an error,
  // so it is never retried.
  if (close(static_cast<int>(handle)) != 0 && rc == 0)
    rc = static_cast<ReturnCode>(errno);
  return rc;
}

ReturnCode DosDupHandle(FileHandle source, FileHandle* target) {
  if (*target == 0xFFFFFFFFu) {
    int fd = fcntl(static_cast<int>(source), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return static_cast<ReturnCode>(errno);
    *target = static_cast<FileHandle>(fd);
    return 0;
  }
  if (*target != source) {
    if (Slot* s = FindSlot(*target)) {  // dup2 closes the target silently
      if (ReturnCode rc = Push(s); rc != 0) return rc;
      ReleaseSlot(s);
    }
    if (blockcache::Cache* c = blockcache::Find(static_cast<int>(*target))) {
      if (ReturnCode rc = blockcache::Release(c); rc != 0) return rc;
    }
  }
  if (dup2(static_cast<int>(source), static_cast<int>(*target)) < 0)
    return static_cast<ReturnCode>(errno);
  return 0;
}

ReturnCode DosQueryHandleIdentity(FileHandle handle, FileIdentity* identity) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0)
    return static_cast<ReturnCode>(errno);
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->regularFile = S_ISREG(st.st_mode);
  return 0;
}

ReturnCode DosQueryPathIdentity(const char* name, FileIdentity* identity) {
  struct stat st;
  if (stat(name, &st) != 0) return static_cast<ReturnCode>(errno);
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->regularFile = S_ISREG(st.st_mode);
  return 0;
}

void DosExit(std::uint32_t status, std::uint32_t statusIfPushFails) {
  for (Slot& s : slots) {
    if (s.used && s.mode == SlotMode::kWriting && Push(&s) != 0 && status == 0)
      status = statusIfPushFails;
  }
  if (blockcache::PushAll() != 0 && status == 0) status = statusIfPushFails;
  _exit(static_cast<int>(status));
}
