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

// The directory is read whole, from the file or from the first bytes the
// survey kept, in one read or, past those bytes, two; or as far as the
// file goes, the entries read whole being those acted on. Where not even
// its entry count is left, another program cut the file.
TEST(Directory, ReadAsFarAsTheFileGoes) {
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::size_t size;  // the file cut to this size; 0 keeps it whole
    bool head;         // its first bytes as the survey kept them
    std::uint32_t whole;
  };
  const Case cases[] = {
      {"a fax page's, from the file", 12, 0, false, 12},
      {"a fax page's, from the head", 12, 0, true, 12},
      {"longer than one read, from the file", 60, 0, false, 60},
      {"longer than one read, from the head", 60, 0, true, 60},
      {"cut inside its 51st entry", 60, 8 + 2 + 12 * 50 + 5, false, 50},
      {"cut inside its 51st entry, from the head", 60, 8 + 2 + 12 * 50 + 5, true, 50},
      {"cut before its link", 12, 8 + 2 + 12 * 12 + 3, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string path = scratch.Path("f.tif");
    std::string bytes = OneDirectory(c.entries);
    if (c.size != 0) bytes.resize(c.size);
    WriteFile(path, bytes);
    int fd = -1;
    ASSERT_EQ(0, sys::Open(path.c_str(), O_RDONLY, 0, &fd));
    TiffFile file(fd, path);
    ASSERT_TRUE(file.Measure());
    DirectoryHead head{8, std::min(bytes.size() - 8, kDirectoryRead), {}};
    std::memcpy(head.bytes, bytes.data() + 8, head.got);
    auto directory = std::make_unique<Directory>();
    EXPECT_TRUE(directory->Read(&file, 8, c.head ? &head : nullptr));
    EXPECT_EQ(c.entries, directory->entryCount);
    EXPECT_EQ(c.whole, directory->entriesWhole);
    EXPECT_EQ(10u, directory->entriesAt);
    for (std::uint32_t i = 0; i < c.whole; ++i)
      EXPECT_EQ(static_cast<std::int32_t>(i), directory->Entry(file.order(), i).value);
    EXPECT_EQ(TiffFile::Failure::kNone, file.failure());
    sys::Close(fd);
  }
  // Not even the entry count.
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, OneDirectory(3).substr(0, 9));
  int fd = -1;
  ASSERT_EQ(0, sys::Open(path.c_str(), O_RDONLY, 0, &fd));
  TiffFile file(fd, path);
  auto directory = std::make_unique<Directory>();
  EXPECT_FALSE(directory->Read(&file, 8));
  EXPECT_EQ(TiffFile::Failure::kResized, file.failure());
  sys::Close(fd);
}

// An entry written back lands where it was read, in the file's order,
// and nothing else changes.
TEST(Directory, WritesAnEntryBackWhereItWasRead) {
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    SCOPED_TRACE(static_cast<int>(order));
    ScratchDir scratch;
    const std::string path = scratch.Path("f.tif");
    std::string bytes = OneDirectory(5);
    if (order == ByteOrder::kBigEndian) bytes = BigEndian(bytes, {8});
    WriteFile(path, bytes);
    int fd = -1;
    ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
    TiffFile file(fd, path, order);
    ASSERT_TRUE(file.Measure());
    auto directory = std::make_unique<Directory>();
    ASSERT_TRUE(directory->Read(&file, 8));
    DirEntry e = directory->Entry(order, 3);
    e.value = 0x1234;
    EXPECT_TRUE(directory->WriteEntry(&file, 3, e));
    sys::Close(fd);
    std::string expected = OneDirectory(5);
    PutU32(&expected, 8 + 2 + 12 * 3 + 8, 0x1234);
    if (order == ByteOrder::kBigEndian) expected = BigEndian(expected, {8});
    EXPECT_EQ(expected, ReadFile(path));
  }
}

}  // namespace
