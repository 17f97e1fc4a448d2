/*
 * Reads the monotonic clock in whole milliseconds and drops any remainder below a millisecond.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace sys {

int MonotonicMs(std::uint64_t* ms) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno;
  *ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
        static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  return 0;
}

}  // namespace sys
