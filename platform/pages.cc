/*
 * Thin wrappers over sysconf and madvise, returning 0 or the errno value on failure.
 */
#include "platform/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

int PopulateWrite(void* address, std::size_t length) {
  return madvise(address, length, MADV_POPULATE_WRITE) == 0 ? 0 : errno;
}

}  // namespace sys
