#include "platform/pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

#ifndef FAXPRINT_EMULATED
// Whether each of the `pages` pages at `at` is in memory, as mincore(2)
// tells.
std::vector<bool> InMemory(void* at, std::size_t pages) {
  std::vector<unsigned char> flags(pages);
  EXPECT_EQ(0, mincore(at, pages * sys::PageSize(), flags.data()));
  std::vector<bool> in;
  for (unsigned char f : flags) in.push_back((f & 1) != 0);
  return in;
}
#endif

// The pages asked for are mapped, those around them are not, and what a
// page held stays; an address inside a page is refused. An emulator
// (qemu-user, in the cross builds' tests) may take the call as advice
// and do nothing: there, what the pages hold is all that is checked.
TEST(PopulateWrite, MapsThePagesAskedForKeepingTheirBytes) {
  const std::size_t page = sys::PageSize();
  ASSERT_GE(page, 4096u);
  void* mapping =
      mmap(nullptr, 6 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapping);
  auto* bytes = static_cast<std::uint8_t*>(mapping);
  std::memset(bytes + page, 0xA5, 100);  // the second page, mapped by writing to it
#ifndef FAXPRINT_EMULATED
  EXPECT_EQ(std::vector<bool>({false, true, false, false, false, false}), InMemory(bytes, 6));
#endif

  const int error = sys::PopulateWrite(bytes + page, 3 * page);
#ifdef FAXPRINT_EMULATED
  EXPECT_TRUE(error == 0 || error == EINVAL) << error;
#else
  EXPECT_EQ(0, error);
#endif
  EXPECT_EQ(0xA5, bytes[page + 99]);
  EXPECT_EQ(0, bytes[page + 100]);
  EXPECT_EQ(0, bytes[3 * page]);
#ifndef FAXPRINT_EMULATED
  EXPECT_EQ(std::vector<bool>({false, true, true, true, false, false}), InMemory(bytes, 6));
  EXPECT_EQ(EINVAL, sys::PopulateWrite(bytes + 5 * page + 1, 10));
#endif
  EXPECT_EQ(0, munmap(mapping, 6 * page));
}

}  // namespace
