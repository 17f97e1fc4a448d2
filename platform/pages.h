// The system calls on the process's own memory pages, one function each,
// as files.h has them for files: 0 or the errno value they failed with.
#ifndef PLATFORM_PAGES_H
#define PLATFORM_PAGES_H

#include <cstddef>

namespace sys {

// The size of the system's memory pages: sysconf(3) _SC_PAGESIZE.
std::size_t PageSize();

// madvise(2) MADV_POPULATE_WRITE on the `length` bytes at `address`, which
// begins a page: maps each page of them, writable, in this one call,
// where writing to them would take a fault for each. What they hold stays.
// EINVAL from a system older than Linux 5.14, or for an address inside a
// page; an emulator may take it as advice and do nothing.
int PopulateWrite(void* address, std::size_t length);

}  // namespace sys

#endif
