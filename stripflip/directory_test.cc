#include "stripflip/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// A file of a header and one directory at 8 of `entries` SHORT entries,
// tag 300 + i holding i, and a link of 0.
std::string OneDirectory(std::uint32_t entries) {
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, 8);
  std::vector<Entry> list;
  for (std::uint32_t i = 0; i < entries; ++i)
    list.push_back({static_cast<std::uint16_t>(300 + i), 3, 1, i});
  PutDirectory(&bytes, 8, list);
  return bytes;
}

// The directory is read in two steps, its first bytes and then the rest,
// in one read or, past those bytes, two; or as far as the file goes, the
// entries read whole being those acted on.
TEST(Directory, ReadAsFarAsTheFileGoes) {
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::size_t size;  // the file cut to this size; 0 keeps it whole
    std::uint32_t whole;
    bool linkWhole;
  };
  const Case cases[] = {
      {"a fax page's", 12, 0, 12, true},
      {"longer than one read", 60, 0, 60, true},
      {"cut inside its 51st entry", 60, 8 + 2 + 12 * 50 + 5, 50, false},
      {"cut before its link", 12, 8 + 2 + 12 * 12 + 3, 12, false},
      {"cut inside its entry count", 12, 9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string path = scratch.Path("f.tif");
    std::string bytes = OneDirectory(c.entries);
    PutU32(&bytes, 8 + 2 + 12 * c.entries, 0x12345678);  // its link
    if (c.size != 0) bytes.resize(c.size);
    WriteFile(path, bytes);
    int fd = -1;
    ASSERT_EQ(0, sys::Open(path.c_str(), O_RDONLY, 0, &fd));
    TiffFile file(fd, path);
    ASSERT_TRUE(file.Measure());
    auto directory = std::make_unique<Directory>();
    ASSERT_TRUE(directory->ReadHead(&file, 8));
    EXPECT_EQ(std::min(bytes.size() - 8, kDirectoryRead), directory->got);
    EXPECT_EQ(c.size != 9, directory->HasCount());
    if (directory->HasCount()) {
      EXPECT_EQ(8u + 2 + 12 * c.entries + 4, directory->End());
      ASSERT_TRUE(directory->ReadRest(&file));
    }
    EXPECT_EQ(c.size == 9 ? 0 : c.entries, directory->entryCount);
    EXPECT_EQ(c.whole, directory->entriesWhole);
    EXPECT_EQ(c.linkWhole, directory->LinkWhole());
    if (c.linkWhole) {
      EXPECT_EQ(0x12345678u, directory->Link(file.order()));
    }
    for (std::uint32_t i = 0; i < c.whole; ++i) {
      EXPECT_EQ(i, directory->Entry(file.order(), i).value);
      EXPECT_EQ(8u + 2 + 12 * i, directory->EntryAt(i));
    }
    EXPECT_EQ(TiffFile::Failure::kNone, file.failure());
    sys::Close(fd);
  }
}

}  // namespace
