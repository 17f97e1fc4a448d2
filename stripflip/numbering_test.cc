#include "stripflip/numbering.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

constexpr std::uint16_t kShort = 3, kLong = 4;

// The page of `image` at 8 numbered as page `index` of `total`, as the run
// numbers it from what the survey recorded; *found says what it saw.
std::string Numbered(const std::string& image, std::uint16_t index, std::uint16_t total,
                     PageNumberFound* found) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, image);
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  {
    TiffFile file(fd, path);
    EXPECT_TRUE(file.Measure());
    auto directory = std::make_unique<Directory>();
    EXPECT_TRUE(directory->ReadHead(&file, 8) && directory->ReadRest(&file));
    PageTable pages;
    pages.Add(*directory, file.order());
    *found = PageNumberOf(pages[0], index, total);
    EXPECT_TRUE(NumberPage(&file, pages[0], *found));
    EXPECT_EQ(TiffFile::Failure::kNone, file.failure());
  }
  EXPECT_EQ(0, sys::Close(fd));
  return ReadFile(path);
}

// The first PageNumber entry, as libtiff reads it, gets the page's index
// and the total when it is two SHORTs that hold other values; tag, type
// and count stay. One of another shape holds an offset: writing the page
// there would break the file. A later entry is left as it is.
TEST(PageNumbering, WritesTheFirstEntryOfTwoShorts) {
  struct Case {
    const char* name;
    std::vector<Entry> pageNumbers;  // the page's PageNumber entries
    std::uint16_t index, total;
    PageNumberFound found;
    bool written;  // the first entry gets index and total
  };
  const Entry stale{297, kShort, 2, 0x00090005u};
  const Case cases[] = {
      {"none", {}, 0, 1, {false, 0, 0x00010000u, false}, false},
      {"one", {stale}, 2, 3, {true, 0x00090005u, 0x00030002u, true}, true},
      {"one already right",
       {{297, kShort, 2, 0x00030002u}},
       2,
       3,
       {true, 0x00030002u, 0x00030002u, false},
       false},
      {"two", {stale, stale}, 0, 1, {true, 0x00090005u, 0x00010000u, true}, true},
      {"two, the first right",
       {{297, kShort, 2, 0x00010000u}, stale},
       0,
       1,
       {true, 0x00010000u, 0x00010000u, false},
       false},
      {"the first of another shape",
       {{297, kLong, 2, 1234}, stale},
       1,
       2,
       {false, 0, 0x00020001u, false},
       false},
      {"four SHORTs", {{297, kShort, 4, 1234}}, 1, 2, {false, 0, 0x00020001u, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes("II\x2A\0", 4);
    PutU32(&bytes, 4, 8);
    std::vector<Entry> entries = {{266, kShort, 1, 1}};
    entries.insert(entries.end(), c.pageNumbers.begin(), c.pageNumbers.end());
    PutDirectory(&bytes, 8, entries);
    PageNumberFound found;
    const std::string after = Numbered(bytes, c.index, c.total, &found);
    EXPECT_EQ(c.found.found, found.found);
    EXPECT_EQ(c.found.value, found.value);
    EXPECT_EQ(c.found.right, found.right);
    EXPECT_EQ(c.found.stale, found.stale);
    std::string expected = bytes;
    if (c.written) PutU32(&expected, 8 + 2 + 12 + 8, std::uint32_t{c.total} << 16 | c.index);
    EXPECT_EQ(expected, after);
  }
}

}  // namespace
