#include "stripflip/page.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

constexpr std::uint16_t kShort = 3, kLong = 4, kByte = 1;

// The page a directory of `entries` at 8 makes, read as the survey reads
// it, in either byte order.
Page PageOf(const std::vector<Entry>& entries, ByteOrder order = ByteOrder::kLittleEndian) {
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, 8);
  PutDirectory(&bytes, 8, entries);
  if (order == ByteOrder::kBigEndian) bytes = BigEndian(bytes, {8});
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, bytes);
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), O_RDONLY, 0, &fd));
  TiffFile file(fd, path, order);
  auto directory = std::make_unique<Directory>();
  EXPECT_TRUE(directory->ReadHead(&file, 8));
  EXPECT_TRUE(directory->ReadRest(&file));
  PageTable pages;
  pages.Add(*directory, order);
  sys::Close(fd);
  EXPECT_EQ(1u, pages.size());
  return pages[0];
}

// A fax page of one strip with the entries given beside its FillOrder,
// StripOffsets and StripByteCounts.
std::vector<Entry> Fax(std::vector<Entry> more, std::uint32_t fillOrder = 1) {
  more.push_back({266, kShort, 1, fillOrder});
  more.push_back({273, kLong, 1, 100});
  more.push_back({279, kLong, 1, 50});
  return more;
}

// Whether FillOrder governs a page's data, as libtiff reads the entries:
// strips, one sample of one bit, no compression or a CCITT coding, each
// entry absent or a single SHORT; a FillOrder entry of a single SHORT
// whose four bytes say 1 or 2. The first of each tag counts.
TEST(PageTable, JudgesWhetherFillOrderGovernsThePage) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    Refusal::Reason reason;
    std::uint32_t value;  // of the refusal
  };
  const Case cases[] = {
      {"Group 3, every entry there",
       Fax({{258, kShort, 1, 1}, {259, kShort, 1, 3}, {277, kShort, 1, 1}}), Refusal::kNone, 0},
      {"no compression, entries absent", Fax({}), Refusal::kNone, 0},
      {"CCITT 1D and Group 4", Fax({{259, kShort, 1, 2}}), Refusal::kNone, 0},
      {"Group 4", Fax({{259, kShort, 1, 4}}), Refusal::kNone, 0},
      {"JPEG", Fax({{259, kShort, 1, 7}}), Refusal::kCompression, 7},
      {"LZW", Fax({{259, kShort, 1, 5}}), Refusal::kCompression, 5},
      {"Compression 0", Fax({{259, kShort, 1, 0}}), Refusal::kCompression, 0},
      {"Compression as a LONG", Fax({{259, kLong, 1, 3}}), Refusal::kShape, 259},
      {"eight bits", Fax({{258, kShort, 1, 8}}), Refusal::kBitsPerSample, 8},
      {"three samples", Fax({{277, kShort, 1, 3}}), Refusal::kSamplesPerPixel, 3},
      {"BitsPerSample of three values", Fax({{258, kShort, 3, 500}}), Refusal::kShape, 258},
      {"tiles", Fax({{322, kShort, 1, 256}, {323, kShort, 1, 256}}), Refusal::kTiled, 0},
      {"tiles named by their offsets alone", Fax({{324, kLong, 1, 100}}), Refusal::kTiled, 0},
      {"tiles before a JPEG coding", Fax({{259, kShort, 1, 7}, {325, kLong, 1, 50}}),
       Refusal::kTiled, 0},
      {"no FillOrder", {{273, kLong, 1, 100}, {279, kLong, 1, 50}}, Refusal::kFillOrder, 0},
      {"FillOrder 3", Fax({}, 3), Refusal::kFillOrder, 0},
      {"all four bytes of FillOrder count", Fax({}, 0x00010001), Refusal::kFillOrder, 0},
      {"FillOrder as a LONG",
       {{266, kLong, 1, 1}, {273, kLong, 1, 100}, {279, kLong, 1, 50}},
       Refusal::kShape,
       266},
      {"FillOrder as a BYTE",
       {{266, kByte, 1, 2}, {273, kLong, 1, 100}, {279, kLong, 1, 50}},
       Refusal::kShape,
       266},
      {"FillOrder of two SHORTs", {{266, kShort, 2, 0x00010001}}, Refusal::kShape, 266},
      {"the first of two FillOrders", {{266, kShort, 1, 1}, {266, kLong, 1, 7}}, Refusal::kNone, 0},
      {"the first of two FillOrders, odd", Fax({{266, kShort, 1, 7}}, 1), Refusal::kFillOrder, 0},
      {"the first of two Compressions", Fax({{259, kShort, 1, 4}, {259, kShort, 1, 7}}),
       Refusal::kNone, 0},
  };
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Page page = PageOf(c.entries, order);
      EXPECT_EQ(c.reason, page.refusal.reason);
      EXPECT_EQ(c.value, page.refusal.value);
    }
  }
}

// Where the entries the run writes lie, and what the page's data is as
// a check of it needs: the first of each tag.
TEST(PageTable, RecordsTheFirstEntryOfEachTag) {
  const Page page = PageOf({{256, kShort, 1, 1728},
                            {259, kShort, 1, 3},
                            {266, kShort, 1, 2},
                            {266, kShort, 1, 1},
                            {273, kLong, 3, 1000},
                            {279, kLong, 3, 1012},
                            {292, kLong, 1, 5},
                            {297, kShort, 2, 0x00030001},
                            {297, kShort, 2, 0x00090009}});
  EXPECT_EQ(8u, page.directory);
  EXPECT_EQ(2u, page.fillOrder.value);
  EXPECT_EQ(8u + 2 + 12 * 2, page.fillOrderAt);
  EXPECT_EQ(8u + 2 + 12 * 7, page.pageNumberAt);
  EXPECT_EQ(0x00030001u, page.pageNumber.value);
  EXPECT_EQ(3u, page.offsets.count);
  EXPECT_EQ(1000u, page.offsets.value);
  EXPECT_EQ(1012u, page.counts.value);
  EXPECT_EQ(3u, page.coding.compression);
  EXPECT_EQ(5u, page.coding.options);
  EXPECT_EQ(1728u, page.coding.width);
  EXPECT_FALSE(page.directoryCut);

  // A PageNumber of another shape holds an offset: nothing to write.
  EXPECT_EQ(0u, PageOf(Fax({{297, kLong, 2, 100}, {297, kShort, 2, 0}})).pageNumberAt);
  // Group 4's options, and a tiled page's data as its tiles.
  const Page tiled = PageOf({{259, kShort, 1, 4},
                             {273, kLong, 1, 100},
                             {293, kLong, 1, 2},
                             {322, kShort, 1, 16},
                             {324, kLong, 1, 200},
                             {325, kLong, 1, 30}});
  EXPECT_EQ(2u, tiled.coding.options);
  EXPECT_EQ(200u, tiled.offsets.value);
  EXPECT_EQ(30u, tiled.counts.value);
}

}  // namespace
