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

// The page at `dir` numbered as page `index` of `total`. With `looked`, as
// a run numbers it: the first pass looks at its directory (*found says
// what it saw) and switches its FillOrder entry, if it has one, and the
// second pass goes by what was seen. Otherwise the directory is read again
// once the FillOrder entry is switched.
std::string Numbered(const std::string& image, std::uint32_t dir, std::uint16_t index,
                     std::uint16_t total, bool looked, PageNumberFound* found = nullptr) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, image);
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  {
    TiffFile file(fd, path);
    EXPECT_TRUE(file.Measure());
    auto directory = std::make_unique<Directory>();
    PageNumbering numbering(&file);
    EXPECT_TRUE(directory->Read(&file, dir));
    if (looked) {
      const PageNumberFound seen = numbering.Look(*directory, dir, index, total);
      if (found != nullptr) *found = seen;
    }
    for (std::uint32_t i = 0; i < directory->entriesWhole; ++i) {
      DirEntry e = directory->Entry(file.order(), i);
      if (e.tag != kTagFillOrder) continue;
      e.value = 3 - e.value;
      EXPECT_TRUE(directory->WriteEntry(&file, i, e));
    }
    EXPECT_TRUE(numbering.Number(dir, index, total, directory.get()));
    EXPECT_EQ(TiffFile::Failure::kNone, file.failure());
  }
  EXPECT_EQ(0, sys::Close(fd));
  return ReadFile(path);
}

TEST(PageNumbering, WritesIndexAndTotalIntoEveryPageNumberEntry) {
  struct Case {
    std::uint16_t index, total;
    std::string field;
  };
  for (const Case& c :
       {Case{0, 3, std::string("\0\0\3\0", 4)}, Case{2, 3, std::string("\2\0\3\0", 4)},
        Case{0, 1, std::string("\0\0\1\0", 4)}}) {
    PageLayout page = FaxPage(1, Pattern(10), 0x00090005u);  // page 5 of 9 before
    page.entries.push_back({297, kShort, 2, 0x00090005u});   // a second PageNumber entry
    const BuiltTiff t = BuildTiff({page});
    const std::string bytes = Numbered(t.bytes, t.dirs[0], c.index, c.total, false);
    const std::size_t first = ValueFieldOf(bytes, t.dirs[0], kTagPageNumber);
    std::string expected = t.bytes;
    expected.replace(ValueFieldOf(expected, t.dirs[0], kTagFillOrder), 1, "\2");
    expected.replace(first, 4, c.field);
    expected.replace(first + 12, 4, c.field);
    EXPECT_EQ(expected, bytes);  // tag, type and count stay
  }
}

// After the first pass looked at the page, the second goes by what it saw,
// or reads the directory again where it found several PageNumber entries:
// either way it writes what it writes alone, next to what the first pass
// wrote. What the first pass saw is what a dry run's line shows.
TEST(PageNumbering, AfterTheFirstPassWritesWhatItWritesAlone) {
  struct Case {
    const char* name;
    std::vector<Entry> pageNumbers;  // the page's PageNumber entries
    std::uint16_t index, total;
    PageNumberFound found;
  };
  const Entry stale{297, kShort, 2, 0x00090005u};
  const Case cases[] = {
      {"none", {}, 0, 1, {false, 0, 0x00010000u, false}},
      {"one", {stale}, 2, 3, {true, 0x00090005u, 0x00030002u, true}},
      {"one already right",
       {{297, kShort, 2, 0x00030002u}},
       2,
       3,
       {true, 0x00030002u, 0x00030002u, false}},
      {"two", {stale, stale}, 0, 1, {true, 0x00090005u, 0x00010000u, true}},
      {"two, the first right",
       {{297, kShort, 2, 0x00010000u}, stale},
       0,
       1,
       {true, 0x00090005u, 0x00010000u, true}},
      {"one of another shape",
       {{297, kLong, 2, 1234}, stale},
       1,
       2,
       {true, 0x00090005u, 0x00020001u, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout page = FaxPage(1, Pattern(10));
    std::erase_if(page.entries, [](const Entry& e) { return e.tag == 297; });
    for (const Entry& e : c.pageNumbers) page.entries.push_back(e);
    const BuiltTiff t = BuildTiff({page});
    PageNumberFound found;
    const std::string looked = Numbered(t.bytes, t.dirs[0], c.index, c.total, true, &found);
    EXPECT_EQ(Numbered(t.bytes, t.dirs[0], c.index, c.total, false), looked);
    EXPECT_EQ(c.found.found, found.found);
    EXPECT_EQ(c.found.value, found.value);
    EXPECT_EQ(c.found.right, found.right);
    EXPECT_EQ(c.found.stale, found.stale);
    std::string expected = t.bytes;
    expected.replace(ValueFieldOf(expected, t.dirs[0], kTagFillOrder), 1, "\2");
    for (std::uint32_t i = 0; i < GetU16(expected, t.dirs[0]); ++i) {
      const std::size_t entry = t.dirs[0] + 2 + 12 * i;
      if (GetU16(expected, entry) == 297 && GetU16(expected, entry + 2) == kShort &&
          GetU32(expected, entry + 4) == 2)
        PutU32(&expected, entry + 8, std::uint32_t{c.total} << 16 | c.index);
    }
    EXPECT_EQ(expected, looked);
  }
}

// A PageNumber entry of another shape holds an offset in its value field;
// writing the page there would break the file.
TEST(PageNumbering, LeavesEntriesOfAnotherShapeAlone) {
  for (Entry e : {Entry{297, kLong, 2, 1234}, Entry{297, kShort, 4, 1234}, Entry{}}) {
    const BuiltTiff t =
        BuildTiff({PageLayout{e.tag == 0 ? std::vector<Entry>{} : std::vector{e}, {}}});
    for (bool looked : {false, true})
      EXPECT_EQ(t.bytes, Numbered(t.bytes, t.dirs[0], 0, 3, looked));
  }
}

}  // namespace
