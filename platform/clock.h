// The time the tools go by: the monotonic clock, which no one sets.
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <cstdint>

namespace sys {

// clock_gettime(2) on CLOCK_MONOTONIC, in milliseconds; 0 or the errno
// value.
int MonotonicMs(std::uint64_t* ms);

}  // namespace sys

#endif
