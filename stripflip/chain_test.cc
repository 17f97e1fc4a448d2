#include "stripflip/chain.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// A directory of a chain fixture: where it lies, how many entries it has
// (SHORTs of no meaning) and where its link leads.
struct DirectoryAt {
  std::uint32_t at;
  std::uint32_t entries;
  std::uint32_t link;
};

// A little-endian file of `size` bytes, its first link `first`, and the
// directories given; zeros elsewhere. A directory may reach past `size`:
// the file is then cut there.
std::string ChainFile(std::uint32_t first, const std::vector<DirectoryAt>& dirs, std::size_t size) {
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, first);
  for (const DirectoryAt& d : dirs) {
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < d.entries; ++i)
      entries.push_back({static_cast<std::uint16_t>(300 + i), 3, 1, i});
    PutDirectory(&bytes, d.at, entries);
    PutU32(&bytes, d.at + 2 + 12 * d.entries, d.link);
  }
  bytes.resize(size);
  return bytes;
}

// What the survey found in a file.
struct Surveyed {
  bool ok = false;
  std::vector<std::uint32_t> directories;
  std::vector<std::size_t> kept;  // bytes kept of each, 0 for none
  std::string end;                // what the run says of the chain's end
  std::string err;
  TiffFile::Failure failure = TiffFile::Failure::kNone;
};

Surveyed Survey(const std::string& bytes, int access = O_RDONLY) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, bytes);
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), access, 0, &fd));
  Surveyed s;
  {
    ConsoleCapture out(1), err(2);
    Reporter reporter("stripflip");
    TiffFile file(fd, "f.tif");
    auto chain = std::make_unique<Chain>();
    RegionMap held;
    s.ok = chain->Survey(&file, &held);
    s.failure = file.failure();
    for (std::uint32_t page = 0; s.ok && page < chain->pages(); ++page) {
      s.directories.push_back(chain->DirectoryOf(page));
      const DirectoryHead* head = chain->HeadOf(page);
      s.kept.push_back(head == nullptr ? 0 : head->got);
      if (head != nullptr) {
        EXPECT_EQ(chain->DirectoryOf(page), head->offset);
        EXPECT_EQ(bytes.substr(head->offset, head->got),
                  std::string(reinterpret_cast<const char*>(head->bytes), head->got));
      }
      // Each directory is held, from its entry count to its link.
      RegionKind kind = RegionKind::kHeader;
      EXPECT_TRUE(held.Overlaps(chain->DirectoryOf(page), chain->DirectoryOf(page) + 1, &kind));
      EXPECT_EQ(RegionKind::kDirectory, kind);
    }
    if (s.ok) chain->SayEnd(&reporter, "f.tif");
    s.end = out.Text();
    s.err = err.Text();
  }
  sys::Close(fd);
  return s;
}

// The chain as the survey follows it: to a link below 4, or cut off by
// the end of the file, which end it silently; to where not even an entry
// count lies, to a directory met before, or to one over the header or a
// directory held, which end it with a warning. Only the directories that
// are held count as pages, and the first bytes of each are kept.
TEST(Chain, FollowedToItsEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint32_t> directories;
    std::vector<std::size_t> kept;
    std::string end;  // "" for a chain ended by its link
  };
  const std::size_t small = 2 + 12 * 3 + 4;
  const Case cases[] = {
      {"no directory", ChainFile(0, {}, 100), {}, {}, ""},
      {"a first link below 4", ChainFile(3, {}, 100), {}, {}, ""},
      {"a first link cut off", ChainFile(8, {}, 6), {}, {}, ""},
      {"one page", ChainFile(8, {{8, 3, 0}}, 100), {8}, {92}, ""},
      {"three pages, the last first",
       ChainFile(200, {{200, 3, 100}, {100, 3, 8}, {8, 3, 0}}, 300),
       {200, 100, 8},
       {100, 200, 292},
       ""},
      {"a directory longer than one read, its link read apart",
       ChainFile(8, {{8, 60, 1000}, {1000, 3, 0}}, 1100),
       {8, 1000},
       {512, 100},
       ""},
      {"the last link cut off", ChainFile(8, {{8, 3, 0}}, 8 + small - 1), {8}, {small - 1}, ""},
      {"a directory cut off inside its entries", ChainFile(8, {{8, 60, 0}}, 300), {8}, {292}, ""},
      {"a link to the end of the file",
       ChainFile(8, {{8, 3, 100}}, 100),
       {8},
       {92},
       "Warning: no directory at offset 100 - the chain ends here"},
      {"a link to the file's last byte",
       ChainFile(8, {{8, 3, 99}}, 100),
       {8},
       {92},
       "Warning: no directory at offset 99 - the chain ends here"},
      {"a first link to a directory of which one byte is left",
       ChainFile(8, {{8, 3, 0}}, 9),
       {},
       {},
       "Warning: no directory at offset 8 - the chain ends here"},
      {"a loop",
       ChainFile(8, {{8, 3, 100}, {100, 3, 8}}, 200),
       {8, 100},
       {192, 100},
       "Warning: the directory chain loops back to offset 8"},
      {"a directory over the one before",
       ChainFile(8, {{8, 3, 20}}, 100),
       {8},
       {92},
       "Warning: directories overlap - the chain ends here"},
      {"a directory over the header",
       ChainFile(4, {}, 100),
       {},
       {},
       "Warning: a directory overlaps the header - the chain ends here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Surveyed s = Survey(c.bytes);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(c.directories, s.directories);
    EXPECT_EQ(c.kept, s.kept);
    EXPECT_EQ(c.end.empty() ? "" : c.end + "\r\n", s.end);
    EXPECT_EQ(c.end.empty() ? "" : "stripflip: f.tif: " + c.end.substr(9) + "\n", s.err);
  }
}

// The first bytes of the first kKeptDirectories directories are kept;
// the first pass reads the rest again.
TEST(Chain, KeepsTheFirstDirectoriesBytes) {
  const std::uint32_t pages = Chain::kKeptDirectories + 2, size = 2 + 12 + 4;
  std::vector<DirectoryAt> dirs;
  for (std::uint32_t i = 0; i < pages; ++i)
    dirs.push_back({8 + size * i, 1, i + 1 < pages ? 8 + size * (i + 1) : 0});
  const std::uint32_t end = 8 + size * pages;
  const Surveyed s = Survey(ChainFile(8, dirs, end));
  ASSERT_EQ(pages, s.directories.size());
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::size_t got = std::min<std::size_t>(kDirectoryRead, end - dirs[i].at);
    ASSERT_EQ(i < Chain::kKeptDirectories ? got : 0, s.kept[i]) << i;
  }
  EXPECT_EQ("", s.end);
}

// A read that fails ends the survey; the file says why.
TEST(Chain, FailedRead) {
  const Surveyed s = Survey(ChainFile(8, {{8, 3, 0}}, 100), O_WRONLY);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(TiffFile::Failure::kRead, s.failure);
}

TEST(VisitedOffsets, RemembersEveryOffsetOnce) {
  auto visited = std::make_unique<VisitedOffsets>();
  EXPECT_TRUE(visited->Mark(8));
  EXPECT_TRUE(visited->Mark(4));
  EXPECT_FALSE(visited->Mark(8));
  EXPECT_TRUE(visited->Mark(0xFFFFFFF0u));
  EXPECT_FALSE(visited->Mark(0xFFFFFFF0u));
  visited->Clear();
  EXPECT_TRUE(visited->Mark(8));
}

TEST(VisitedOffsets, HoldsAsManyDirectoriesAsPageNumberCarries) {
  auto visited = std::make_unique<VisitedOffsets>();
  for (int round = 0; round < 2; ++round) {  // and again after a clear
    // Offsets that collide in the low bits, as directories of equal size do.
    for (std::uint32_t i = 0; i < kMaxDirectories; ++i) ASSERT_TRUE(visited->Mark(4 + i * 65536u));
    for (std::uint32_t i = 0; i < kMaxDirectories; ++i) ASSERT_FALSE(visited->Mark(4 + i * 65536u));
    visited->Clear();
  }
}

}  // namespace
