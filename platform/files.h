// File and process services on POSIX, shaped after the calls both tools
// were written against: every call returns 0 or an error code (the errno
// value), and counts and positions come back through out-parameters. Each
// call makes the system calls its comment names and no others: nothing is
// buffered or cached here.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstdint>

using FileHandle = std::uint32_t;
using ReturnCode = std::uint32_t;

// Open flags: what to do when the file exists or is missing; open mode:
// access and sharing; what DosOpen did; seek methods.
inline constexpr std::uint32_t OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr std::uint32_t OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr std::uint32_t OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr std::uint32_t OPEN_ACTION_CREATE_IF_NEW = 0x0010;
inline constexpr std::uint32_t OPEN_ACCESS_READONLY = 0x0000;
inline constexpr std::uint32_t OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr std::uint32_t OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr std::uint32_t OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr std::uint32_t OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr std::uint32_t FILE_EXISTED = 1;
inline constexpr std::uint32_t FILE_CREATED = 2;
inline constexpr std::uint32_t FILE_TRUNCATED = 3;
inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;
// DosDupHandle's target for "any free handle".
inline constexpr FileHandle kNewHandle = 0xFFFFFFFFu;

// Opens `name` (open(2)): an existing file is opened or replaced; with
// OPEN_ACTION_CREATE_IF_NEW a missing file, or the missing target of a
// symlink, is created. Never returns handles 0 to 2, which belong to the
// standard streams even when one is closed. On a regular file either deny
// mode takes an exclusive flock(2), failing with EWOULDBLOCK while another
// open holds one; devices and pipes are shared as the system shares them.
// A replaced regular file is emptied (ftruncate) only once that lock is
// held. A regular file's position is kept here, so that its reads and
// writes are pread(2) and pwrite(2) and a seek costs no system call.
ReturnCode DosOpen(const char* name, FileHandle* handle, std::uint32_t* action,
                   std::uint32_t initialSize, std::uint32_t attribute,
                   std::uint32_t openFlags, std::uint32_t openMode,
                   void* extendedAttributes);

// One read(2) or pread(2) of at most `count` bytes, made again when a
// signal interrupts it: what the system has, fewer from a pipe or at the
// end of a file, none at the end.
ReturnCode DosRead(FileHandle handle, void* buffer, std::uint32_t count,
                   std::uint32_t* bytesRead);

// write(2) or pwrite(2) until all `count` bytes are written; *bytesWritten
// says how many were when it fails.
ReturnCode DosWrite(FileHandle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t* bytesWritten);

// Moves the position by `distance` from the start, the current position
// or the end, and reports the new one: lseek(2), or for a regular file
// opened here no system call (fstat(2) for FILE_END).
ReturnCode DosSetFilePtr(FileHandle handle, std::int64_t distance,
                         std::uint32_t method, std::uint64_t* newPosition);

// Sets the file's size (ftruncate(2)).
ReturnCode DosSetFileSize(FileHandle handle, std::uint64_t size);
// Releases the handle (close(2)) and reports what close said.
ReturnCode DosClose(FileHandle handle);

// Makes *target a duplicate of source (dup2(2)), or with kNewHandle a new
// handle (F_DUPFD); it goes on from the source's position with its own.
ReturnCode DosDupHandle(FileHandle source, FileHandle* target);

// Identity of an open file and of a named one (fstat(2), stat(2)), to tell
// whether two names or handles lead to the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regularFile = false;
  bool operator==(const FileIdentity&) const = default;
};
ReturnCode DosQueryHandleIdentity(FileHandle handle, FileIdentity* identity);
ReturnCode DosQueryPathIdentity(const char* name, FileIdentity* identity);

// SIGPIPE and SIGXFSZ ignored: a write to a pipe without reader, or past
// the size limit, fails with EPIPE or EFBIG instead of killing the process.
void IgnoreWriteSignals();
// SIGINT, SIGTERM and SIGHUP only recorded, for StopSignal to tell (or 0),
// so that the caller can finish a unit of work first.
void DeferStopSignals();
int StopSignal();
// Ends the process with `status` (_exit(2)); the system closes its handles.
[[noreturn]] void DosExit(std::uint32_t status);

#endif
