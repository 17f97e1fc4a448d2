// File and process services on POSIX, shaped after the calls both tools
// were written against: every call returns 0 or an error code (the errno
// value), and counts and positions come back through out-parameters.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstdint>

using FileHandle = std::uint32_t;
using ReturnCode = std::uint32_t;

// Open flags: what to do when the file exists or is missing.
inline constexpr std::uint32_t OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr std::uint32_t OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr std::uint32_t OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr std::uint32_t OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr std::uint32_t OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// Open mode: access, sharing and the access pattern.
inline constexpr std::uint32_t OPEN_ACCESS_READONLY = 0x0000;
inline constexpr std::uint32_t OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr std::uint32_t OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr std::uint32_t OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr std::uint32_t OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr std::uint32_t OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr std::uint32_t OPEN_FLAGS_SEQUENTIAL = 0x0100;

// What DosOpen reports it did.
inline constexpr std::uint32_t FILE_EXISTED = 1;
inline constexpr std::uint32_t FILE_CREATED = 2;
inline constexpr std::uint32_t FILE_TRUNCATED = 3;

// Seek methods.
inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;

// Sequential handles read ahead and write behind through a buffer this big.
inline constexpr std::uint32_t kSequentialBufferSize = 64 * 1024;

// Opens `name`. Either deny mode takes an exclusive advisory lock
// (flock) at once and fails with EWOULDBLOCK when another open holds one;
// a replaced file is emptied only once the lock is held. Sequential
// handles get a write-behind and read-ahead buffer. A regular file opened
// without the sequential flag keeps its position and a cache of its bytes
// in this layer, so that small reads, writes and seeks cost no system
// call; a write that fails on its way out fails the next write or the
// close. Such a handle is not to be duplicated.
ReturnCode DosOpen(const char* name, FileHandle* handle, std::uint32_t* action,
                   std::uint32_t initialSize, std::uint32_t attribute,
                   std::uint32_t openFlags, std::uint32_t openMode,
                   void* extendedAttributes);

// Reads at most `count` bytes; at the end of the file it delivers fewer or
// none and still returns 0.
ReturnCode DosRead(FileHandle handle, void* buffer, std::uint32_t count,
                   std::uint32_t* bytesRead);

// Writes `count` bytes, looping over short writes. On a sequential handle,
// and on standard output when it is no terminal, the bytes may be held
// back; a failure then surfaces at a later write, at DosResetBuffer,
// DosClose or DosExit.
ReturnCode DosWrite(FileHandle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t* bytesWritten);

// Moves the position by `distance` from the start, the current position or
// the end, and reports the new absolute position.
ReturnCode DosSetFilePtr(FileHandle handle, std::int64_t distance,
                         std::uint32_t method, std::uint64_t* newPosition);

// Pushes what a sequential handle, or standard output, holds back.
ReturnCode DosResetBuffer(FileHandle handle);

// Pushes what the handle holds back, then releases it; either failure is
// reported.
ReturnCode DosClose(FileHandle handle);

// Makes *target a duplicate of source.
ReturnCode DosDupHandle(FileHandle source, FileHandle* target);

// Identity of an open file and of a named one, to tell whether two names
// or handles lead to the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regularFile = false;
  bool operator==(const FileIdentity&) const = default;
};
ReturnCode DosQueryHandleIdentity(FileHandle handle, FileIdentity* identity);
ReturnCode DosQueryPathIdentity(const char* name, FileIdentity* identity);

// Pushes what every sequential handle still holds, then ends the process.
// When that push fails, a `status` of 0 becomes `statusIfPushFails`: held
// output that never reached its file must not end as a success.
[[noreturn]] void DosExit(std::uint32_t status,
                          std::uint32_t statusIfPushFails);

#endif
