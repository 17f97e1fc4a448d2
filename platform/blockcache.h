// The bytes of a regular file opened for random access, held in a few
// aligned blocks with the handle's position, so that the small reads,
// seeks and in-place writes of a directory walk cost no system call.
// Blocks written to go back to the file when they are evicted, at close
// and at process exit.
#ifndef PLATFORM_BLOCKCACHE_H
#define PLATFORM_BLOCKCACHE_H

#include <cstdint>

#include "platform/files.h"

namespace blockcache {

inline constexpr std::uint32_t kBlockSize = 64 * 1024;

struct Cache;

// Starts caching descriptor fd, a regular file of `size` bytes. Without a
// free cache the handle simply works uncached.
void Attach(int fd, std::uint64_t size, bool writable);
Cache* Find(int fd);

ReturnCode Read(Cache* c, void* buffer, std::uint32_t count, std::uint32_t* bytesRead);
// A write that fails on its way to the file later fails the next write.
ReturnCode Write(Cache* c, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten);
ReturnCode Seek(Cache* c, std::int64_t distance, std::uint32_t method, std::uint64_t* newPosition);

// Writes back what is held; reports the first failure, an earlier one
// included.
ReturnCode Flush(Cache* c);

// Writes back what is held and forgets the handle; reports the first
// failure, an earlier one included.
ReturnCode Release(Cache* c);

// Writes back every cache; nonzero when any write failed.
ReturnCode PushAll();

}  // namespace blockcache

#endif
