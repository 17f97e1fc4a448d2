#include "stripflip/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// A window spans the least stretch that takes every part given it, and
// takes none that would make it span more than kSize, staying as it was.
TEST(Window, TakesPartsAsFarAsItSpans) {
  constexpr std::uint64_t kSize = Window::kSize;
  struct Case {
    const char* name;
    std::uint64_t firstBegin, firstEnd, begin, end;
    bool taken;
  };
  const Case cases[] = {
      {"after, inside", 100, 200, 300, 400, true},
      {"before, inside", 1000, 2000, 10, 20, true},
      {"within", 0, kSize, 10, 20, true},
      {"reaching the size", 100, 200, 200, 100 + kSize, true},
      {"one byte past it", 100, 200, 200, 101 + kSize, false},
      {"one byte before it", kSize, kSize + 12, 0, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_unique<Window>();
    EXPECT_TRUE(window->empty());
    EXPECT_TRUE(window->Take(c.firstBegin, c.firstEnd));
    EXPECT_EQ(c.taken, window->Take(c.begin, c.end));
    // What it spans shows in the bytes a load reads: a window refused the
    // second part spans the first alone.
    const std::uint64_t end = c.taken ? std::max(c.firstEnd, c.end) : c.firstEnd;
    const std::uint64_t begin = c.taken ? std::min(c.firstBegin, c.begin) : c.firstBegin;
    ScratchDir scratch;
    const std::string path = scratch.Path("f");
    WriteFile(path, Pattern(end, 7));
    int fd = -1;
    ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
    TiffFile file(fd, path);
    ASSERT_TRUE(file.Measure());
    ASSERT_TRUE(window->Load(&file));
    EXPECT_EQ(Pattern(end, 7)[begin], static_cast<char>(*window->At(begin)));
    EXPECT_EQ(Pattern(end, 7)[end - 1], static_cast<char>(*window->At(end - 1)));
    EXPECT_EQ(0, sys::Close(fd));
  }
}

// A window loaded, changed and stored changes the file where it was
// changed alone; an empty one reads and writes nothing. A file cut short
// before the load, or between load and store, is found out, and nothing
// is written past its new end.
TEST(Window, LoadsAndStoresWhatItSpans) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f");
  const std::string before = Pattern(5000, 3);
  struct Case {
    const char* name;
    std::int64_t cutBeforeLoad, cutBeforeStore;  // the file's new size, or -1
    bool loaded, stored;
  };
  const Case cases[] = {
      {"as it was", -1, -1, true, true},
      {"cut before the load", 3000, -1, false, false},
      {"cut before the store", -1, 3000, true, false},
      {"cut after the window, before the store", -1, 4500, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, before);
    int fd = -1;
    ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
    TiffFile file(fd, path);
    ASSERT_TRUE(file.Measure());
    auto window = std::make_unique<Window>();
    EXPECT_TRUE(window->Load(&file));  // empty: nothing read
    EXPECT_TRUE(window->Store(&file));
    ASSERT_TRUE(window->Take(1000, 2000));
    ASSERT_TRUE(window->Take(3500, 4000));
    if (c.cutBeforeLoad >= 0) {
      ASSERT_EQ(0, ftruncate(fd, c.cutBeforeLoad));
    }
    EXPECT_EQ(c.loaded, window->Load(&file));
    if (c.loaded) {
      *window->At(1000) ^= 0xFF;
      *window->At(3999) ^= 0xFF;
      if (c.cutBeforeStore >= 0) {
        ASSERT_EQ(0, ftruncate(fd, c.cutBeforeStore));
      }
      EXPECT_EQ(c.stored, window->Store(&file));
    }
    EXPECT_EQ(c.stored ? TiffFile::Failure::kNone : TiffFile::Failure::kResized, file.failure());
    std::string expected = before;
    if (c.stored) {
      expected[1000] = static_cast<char>(expected[1000] ^ 0xFF);
      expected[3999] = static_cast<char>(expected[3999] ^ 0xFF);
    } else {
      const std::int64_t cut = c.cutBeforeLoad >= 0 ? c.cutBeforeLoad : c.cutBeforeStore;
      expected.resize(static_cast<std::size_t>(cut));
    }
    EXPECT_EQ(expected, ReadFile(path));
    EXPECT_EQ(0, sys::Close(fd));
  }
}

// Windows that grow from one load to the next, their pages mapped ahead
// in steps, hold what the file holds, byte for byte, at their start, at
// their end and across the steps.
TEST(Window, GrowingWindowsLoadWhatTheFileHolds) {
  constexpr std::uint64_t kSize = Window::kSize;
  ScratchDir scratch;
  const std::string path = scratch.Path("f");
  const std::string content = Pattern(2 * kSize, 5);
  WriteFile(path, content);
  int fd = -1;
  ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  TiffFile file(fd, path);
  ASSERT_TRUE(file.Measure());
  auto window = std::make_unique<Window>();
  struct Span {
    std::uint64_t begin, size;
  };
  const Span spans[] = {{3, 1},
                        {100, kSize / 7},
                        {5, kSize / 3},
                        {kSize, kSize / 3},
                        {17, kSize / 2 + 1},
                        {kSize - 1, kSize},
                        {1, 10}};
  for (const Span& s : spans) {
    SCOPED_TRACE(s.size);
    window->Clear();
    ASSERT_TRUE(window->Take(s.begin, s.begin + s.size));
    ASSERT_TRUE(window->Load(&file));
    EXPECT_EQ(0, std::memcmp(content.data() + s.begin, window->At(s.begin), s.size));
  }
  EXPECT_EQ(0, sys::Close(fd));
}

}  // namespace
