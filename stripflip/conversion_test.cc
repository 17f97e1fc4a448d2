#include "stripflip/conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/files.h"
#include "stripflip/chain.h"
#include "stripflip/pagelines.h"
#include "stripflip/survey.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

constexpr std::uint16_t kShort = 3, kLong = 4;

// One page of a file image through the first pass, and what it left.
struct Converted {
  bool ok = false;  // no read or write failed, and the file kept its size
  std::string console;
  std::string bytes;
  TiffFile::Failure failure = TiffFile::Failure::kNone;
};

struct Setup {
  int access = O_RDWR;  // of the descriptor the file is reached through
  std::size_t capacity = RegionMap::kCapacity;
  std::size_t cut = 0;  // another program cuts the file to this length
};

// The chain and the pages are surveyed first, as a run does, and must
// lead to the page at `dir` alone; then the page is converted as the
// first pass converts it, or its warning said. With `cut`, the file is cut
// once the survey is done.
Converted ConvertPage(const std::string& image, std::uint32_t dir, const Setup& setup = {}) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, image);
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), setup.access, 0, &fd));
  Converted run;
  {
    ConsoleCapture console;
    Reporter reporter("stripflip");
    TiffFile file(fd, path);
    auto chain = std::make_unique<Chain>();
    auto directory = std::make_unique<Directory>();
    auto survey = std::make_unique<PageSurvey>(setup.capacity);
    RegionMap held(setup.capacity);
    PageTable pages;
    auto conversion = std::make_unique<PageConversion>(&file, &held);
    PageLines lines(&reporter, path, false);
    run.ok = chain->Survey(&file, &held, directory.get(), &pages) &&
             survey->Survey(&file, &held, &pages);
    if (run.ok) {
      EXPECT_EQ(1u, pages.size());
      EXPECT_EQ(dir, pages[0].directory);
    }
    if (setup.cut != 0) {
      EXPECT_EQ(0, truncate(path.c_str(), static_cast<off_t>(setup.cut)));
    }
    if (run.ok) {
      const Page& page = pages[0];
      lines.First(page.ShownFillOrder(), page.firstStrip, page.stripBytes, page.strips);
      if (page.refusal.reason != Refusal::kNone) {
        lines.SayLeftAlone(page.refusal);
      } else {
        lines.SayMirrored();
        run.ok = conversion->Convert(page, survey->pieces().Span(page.firstPiece, page.pieceCount),
                                     3 - page.fillOrder.value);
      }
      if (page.directoryCut) lines.SayDirectoryCut();
    }
    run.failure = file.failure();
    run.console = console.Text();
  }
  EXPECT_EQ(0, sys::Close(fd));
  run.bytes = ReadFile(path);
  return run;
}

std::uint32_t FillOrderOf(const std::string& bytes, std::uint32_t dir) {
  return GetU32(bytes, ValueFieldOf(bytes, dir, kTagFillOrder));
}

// Strips of any length and in any order, touching, close together, far
// apart or with the page's arrays between them: each strip is mirrored
// and no other byte changes, however the strips are taken together.
TEST(PageConversion, MirrorsExactlyTheStripsBytes) {
  constexpr std::uint32_t kPiece = PageConversion::kPieceSize;
  constexpr std::uint32_t kAt = 1000;  // past the arrays of up to 100 strips
  struct Case {
    const char* name;
    StripPlaces strips;
    std::uint32_t dir = 8;
  };
  const Case cases[] = {
      {"one byte", {{kAt, 1}}},
      {"one piece less a byte", {{kAt, kPiece - 1}}},
      {"one piece", {{kAt, kPiece}}},
      {"one piece and a byte", {{kAt, kPiece + 1}}},
      {"over two pieces", {{kAt, 2 * kPiece + 3}}},
      {"touching, listed backwards", {{kAt + 20, 30}, {kAt + 10, 10}, {kAt, 10}}},
      {"a byte apart", {{kAt, 10}, {kAt + 11, 10}, {kAt + 22, 10}}},
      {"far apart", {{kAt, 10}, {kAt + 100000, 10}, {kAt + 700000, 10}}},
      {"the directory and its arrays between them", {{kAt - 10, 10}, {kAt + 1000, 10}}, kAt},
      {"close together across a piece's end",
       {{kAt, kPiece - 10}, {kAt + kPiece, 100}, {kAt + kPiece + 200, kPiece}}},
      {"many one-byte strips a byte apart", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strips = c.strips;
    if (strips.empty())
      for (std::uint32_t i = 0; i < 100; ++i) strips.push_back({kAt + 2 * i, 1});
    std::uint32_t size = 0;
    for (const auto& [at, length] : strips)
      if (length > 0) size = std::max(size, at + length + 50);
    const StripLayout l = LayStrips(strips, size, c.dir);
    const Converted run = ConvertPage(l.bytes, c.dir);
    EXPECT_EQ(TiffFile::Failure::kNone, run.failure);
    EXPECT_EQ(l.Converted(), run.bytes);
  }
}
// Another program cuts the file while a page's strip is mirrored: the
// next read comes short, or the next write finds the size changed.
// Nothing more is written, the file keeps the size it was cut to, and
// what was written is the strip mirrored up to some point.
TEST(PageConversion, FileCutUnderTheStrip) {
  const std::uint32_t length = 2 * PageConversion::kPieceSize + 3;
  const std::string strip = Pattern(length);
  const BuiltTiff t = BuildTiff({FaxPage(1, strip)}, Order::kDirectoriesFirst);
  const std::size_t at = t.strips[0];
  for (std::size_t cut : {at + 100, at + PageConversion::kPieceSize + 100, at + length - 1}) {
    SCOPED_TRACE(cut - at);
    const Converted run = ConvertPage(t.bytes, t.dirs[0], {.cut = cut});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(TiffFile::Failure::kResized, run.failure);
    ASSERT_EQ(cut, run.bytes.size());
    std::size_t mirrored = 0;
    while (mirrored < cut - at &&
           run.bytes[at + mirrored] == Mirrored(strip.substr(mirrored, 1))[0])
      ++mirrored;
    EXPECT_LT(mirrored, cut - at);
    EXPECT_EQ(t.bytes.substr(0, at) + Mirrored(strip.substr(0, mirrored)) +
                  strip.substr(mirrored, cut - at - mirrored),
              run.bytes);
  }
}

TEST(PageConversion, SwitchesFillOrderAndMirrorsTheStrip) {
  for (std::uint32_t fill : {1u, 2u}) {
    SCOPED_TRACE(fill);
    const std::string strip = Pattern(20000);
    const BuiltTiff t = BuildTiff({FaxPage(fill, strip)});
    const Converted run = ConvertPage(t.bytes, t.dirs[0]);
    EXPECT_EQ(Lines({"FillOrder " + std::to_string(fill) + " StripOffsets 8 StripByteCounts 20000",
                     "Reverting FillOrder at offset 8"}),
              run.console);
    EXPECT_EQ(3 - fill, FillOrderOf(run.bytes, t.dirs[0]));
    EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, 20000));
    EXPECT_EQ(t.bytes.size(), run.bytes.size());
    // The same page once more gives the file back byte for byte.
    EXPECT_EQ(t.bytes, ConvertPage(run.bytes, t.dirs[0]).bytes);
  }
}

// One strip in the value fields, however the entries are written.
TEST(PageConversion, OneStripHoweverItIsWritten) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const std::uint32_t length = 300;
  const Case cases[] = {
      {"entries in another order",
       {{279, kLong, 1, kStripLength},
        {297, kShort, 2, 0},
        {266, kShort, 1, 1},
        {273, kLong, 1, kStripOffset}}},
      // A SHORT lies in the first two bytes of the field; the other two
      // are not part of it.
      {"SHORT values with stray upper bytes",
       {{266, kShort, 1, 1},
        {273, kShort, 1, 0xABCD0008u},
        {279, kShort, 1, 0x12340000u | length}}},
  };
  // Past the bytes the survey reads, kept for the first pass: the rest is
  // read then.
  Case large{"entries beyond the first 512 bytes", {}};
  for (std::uint16_t tag = 400; tag < 460; ++tag) large.entries.push_back({tag, kShort, 1, 0});
  for (const Entry& e : cases[0].entries) large.entries.push_back(e);
  for (const Case& c : {cases[0], cases[1], large}) {
    SCOPED_TRACE(c.name);
    const std::string strip = Pattern(length);
    const BuiltTiff t = BuildTiff({PageLayout{c.entries, {strip}}});
    const Converted run = ConvertPage(t.bytes, t.dirs[0]);
    EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 300",
                     "Reverting FillOrder at offset 8"}),
              run.console);
    EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, length));
  }
}

struct LeftAloneCase {
  const char* name;
  std::vector<Entry> entries;
  std::vector<std::string> console;
  std::uint32_t fillAfter;  // 0: no FillOrder entry
};

// Pages whose values are not usable: a warning, no strip byte changed, and
// FillOrder kept, so that readers still decode the page as before; a page
// whose strip's length is not known too, since libtiff reads it all the
// same, as far as it reckons.
TEST(PageConversion, WarningsLeaveTheStripAlone) {
  const std::vector<LeftAloneCase> cases = {
      {"no entries",
       {},
       {"FillOrder 0 StripOffsets 0 StripByteCounts 0", "Warning: unsupported FillOrder 0"},
       0},
      {"FillOrder 3",
       {{266, kShort, 1, 3}, {273, kLong, 1, 8}, {279, kLong, 1, 64}},
       {"FillOrder 3 StripOffsets 8 StripByteCounts 64", "Warning: unsupported FillOrder 3"},
       3},
      {"all four bytes of FillOrder count",
       {{266, kShort, 1, 0x00010001}, {273, kLong, 1, 8}, {279, kLong, 1, 64}},
       {"FillOrder 65537 StripOffsets 8 StripByteCounts 64",
        "Warning: unsupported FillOrder 65537"},
       0x00010001},
      {"no strip length",
       {{266, kShort, 1, 2}, {273, kLong, 1, 8}, {279, kLong, 1, 0}},
       {"FillOrder 2 StripOffsets 8 StripByteCounts 0",
        "Warning: StripByteCounts < 1 - strip left alone"},
       2},
      {"no StripByteCounts",
       {{266, kShort, 1, 2}, {273, kLong, 1, 8}},
       {"FillOrder 2 StripOffsets 8 StripByteCounts 0",
        "Warning: StripByteCounts < 1 - strip left alone"},
       2},
      {"a JPEG page",
       {{259, kShort, 1, 7}, {266, kShort, 1, 1}, {273, kLong, 1, 8}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 64",
        "Warning: Compression 7 - page left alone"},
       1},
      // Counts are unsigned: 2^31 is no negative count of one strip.
      {"arrays of 2^31 strips",
       {{266, kShort, 1, 1}, {273, kLong, 0x80000000u, 8}, {279, kLong, 0x80000000u, 16}},
       {"FillOrder 1 StripOffsets 0 StripByteCounts 0 in 2147483648 strips",
        "Warning: strip arrays lie outside the file"},
       1},
      {"offset 0",
       {{266, kShort, 1, 1}, {273, kLong, 1, 0}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets 0 StripByteCounts 64", "Warning: StripOffsets < 1"},
       1},
      // Offsets and lengths are unsigned: bit 31 set is past 2 GiB.
      {"offset with bit 31 set",
       {{266, kShort, 1, 1}, {273, kLong, 1, 0x80000008u}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets 2147483656 StripByteCounts 64",
        "Warning: strip lies outside the file"},
       1},
      {"length with bit 31 set",
       {{266, kShort, 1, 1}, {273, kLong, 1, 8}, {279, kLong, 1, 0xFFFFFFFFu}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 4294967295",
        "Warning: strip runs past the end of the file"},
       1},
      {"strip beyond the end of the file",
       {{266, kShort, 1, 1}, {273, kLong, 1, 100000}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets 100000 StripByteCounts 64",
        "Warning: strip lies outside the file"},
       1},
      {"offset and length arrays of different counts",
       {{266, kShort, 1, 1}, {273, kLong, 2, 8}, {279, kLong, 3, 16}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 16",
        "Warning: StripOffsets and StripByteCounts do not match"},
       1},
      {"strip arrays of an unusable type",
       {{266, kShort, 1, 1}, {273, 5, 2, 8}, {279, 5, 2, 24}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 24",
        "Warning: StripOffsets and StripByteCounts do not match"},
       1},
      {"strip arrays outside the file",
       {{266, kShort, 1, 1}, {273, kLong, 4, 8}, {279, kLong, 4, 90000}},
       {"FillOrder 1 StripOffsets 0 StripByteCounts 0 in 4 strips",
        "Warning: strip arrays lie outside the file"},
       1},
      {"strip arrays over each other",
       {{266, kShort, 1, 2}, {273, kLong, 4, 8}, {279, kLong, 4, 12}},
       {"FillOrder 2 StripOffsets 0 StripByteCounts 0 in 4 strips",
        "Warning: strip arrays overlap - strips left alone"},
       2},
      {"strip arrays over the header",
       {{266, kShort, 1, 2}, {273, kLong, 4, 4}, {279, kLong, 4, 40}},
       {"FillOrder 2 StripOffsets 0 StripByteCounts 0 in 4 strips",
        "Warning: strip arrays overlap the header - strips left alone"},
       2},
  };
  for (const LeftAloneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltTiff t = BuildTiff({PageLayout{c.entries, {Pattern(64)}}});
    const Converted run = ConvertPage(t.bytes, t.dirs[0]);
    EXPECT_EQ(Lines(c.console), run.console);
    EXPECT_EQ(t.bytes.substr(8, 64), run.bytes.substr(8, 64));
    if (c.fillAfter != 0) {
      EXPECT_EQ(c.fillAfter, FillOrderOf(run.bytes, t.dirs[0]));
    }
    EXPECT_EQ(t.bytes.size(), run.bytes.size());
  }
}

// A strip that claims more than the file holds is left alone, and so is
// its FillOrder: mirrored as far as the file goes, the page would decode
// as noise either way, and a second run could not tell how far that was.
TEST(PageConversion, StripRunningPastTheEndIsLeftAlone) {
  // The strip is the last thing in the file and claims more than is there.
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, 8);
  PutDirectory(&bytes, 8, {{266, kShort, 1, 1}, {273, kLong, 1, 50}, {279, kLong, 1, 9000}});
  bytes += Pattern(30);  // 30 of the 9000 bytes exist
  const Converted run = ConvertPage(bytes, 8);
  EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 50 StripByteCounts 9000",
                   "Warning: strip runs past the end of the file"}),
            run.console);
  EXPECT_EQ(bytes, run.bytes);
}

TEST(PageConversion, EveryStripOfTheArraysIsMirrored) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::uint32_t strips;
  };
  for (const Case& c : {Case{"LONG arrays", kLong, 5}, Case{"SHORT arrays", kShort, 3},
                        Case{"two SHORTs in the value field", kShort, 2}}) {
    SCOPED_TRACE(c.name);
    PageLayout page{
        {{266, kShort, 1, 2}, {273, kLong, 1, kStripOffset}, {279, kLong, 1, kStripLength}},
        {},
        c.type};
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      page.strips.push_back(Pattern(1000 + 4000 * i, i + 3));
      total += 1000 + 4000 * i;
    }
    const BuiltTiff t = BuildTiff({page});
    const Converted run = ConvertPage(t.bytes, t.dirs[0]);
    const std::string n = std::to_string(c.strips);
    EXPECT_EQ(Lines({"FillOrder 2 StripOffsets 8 StripByteCounts " + std::to_string(total) +
                         " in " + n + " strips",
                     "Reverting FillOrder in " + n + " strips from offset 8"}),
              run.console);
    std::string expected = t.bytes;
    for (std::uint32_t i = 0; i < c.strips; ++i)
      expected.replace(t.allStrips[0][i], page.strips[i].size(), Mirrored(page.strips[i]));
    expected.replace(ValueFieldOf(expected, t.dirs[0], kTagFillOrder), 1, "\1");
    EXPECT_EQ(expected, run.bytes);  // the arrays themselves stay as they were
  }
}

// One strip of the arrays that lies outside the file, runs past its end,
// overlaps another strip of the page or the page's own directory or
// arrays, leaves the page alone: no strip mirrored, FillOrder kept.
TEST(PageConversion, OneStripThatCannotBeMirroredLeavesThePageAlone) {
  struct Case {
    const char* name;
    std::uint32_t second;        // where the second strip lies: 0 at the end of the file
    std::uint32_t secondLength;  // what it claims
    std::string warning;
  };
  const std::string first = Pattern(100), last = Pattern(50, 9);
  // The file: header, the first strip at 8, the directory at 108, the
  // arrays at 150, and the last 50 bytes at 166.
  const std::uint32_t dir = 108, arrays = 150, end = arrays + 16;
  const Case cases[] = {
      {"beyond the end", 500000, 10, "Warning: a strip lies outside the file - strips left alone"},
      {"of no length", 500000, 0, "Warning: StripByteCounts < 1 - strips left alone"},
      {"the last runs past the end", 0, 400,
       "Warning: a strip runs past the end of the file - strips left alone"},
      {"over the first", 9, 20, "Warning: strips overlap - strips left alone"},
      {"over the header", 1, 20, "Warning: a strip overlaps the header - strips left alone"},
      {"at offset 0", 0xFFFFFFFF, 4, "Warning: a strip overlaps the header - strips left alone"},
      {"over its directory's link", dir + 38, 4,
       "Warning: a strip overlaps a directory - strips left alone"},
      {"over its arrays", arrays + 4, 1,
       "Warning: a strip overlaps a strip array - strips left alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes("II\x2A\0", 4);
    PutU32(&bytes, 4, dir);
    bytes += first;
    PutDirectory(&bytes, dir,
                 {{266, kShort, 1, 1}, {273, kLong, 2, arrays}, {279, kLong, 2, arrays + 8}});
    ASSERT_EQ(arrays, bytes.size());
    const std::uint32_t second = c.second == 0 ? end : c.second == 0xFFFFFFFF ? 0 : c.second;
    PutU32(&bytes, arrays, 8);
    PutU32(&bytes, arrays + 4, second);
    PutU32(&bytes, arrays + 8, 100);
    PutU32(&bytes, arrays + 12, c.secondLength);
    bytes += last;
    const Converted run = ConvertPage(bytes, dir);
    EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts " +
                         std::to_string(100 + c.secondLength) + " in 2 strips",
                     c.warning}),
              run.console);
    EXPECT_EQ(bytes, run.bytes);
  }
}

// Strips held apart cost memory: past the capacity, the page is left alone.
TEST(PageConversion, MoreSeparateStripsThanTheCapacityLeaveThePageAlone) {
  PageLayout page{
      {{266, kShort, 1, 1}, {273, kLong, 1, kStripOffset}, {279, kLong, 1, kStripLength}}, {}};
  for (int i = 0; i < 5; ++i) page.strips.push_back(Pattern(10, i + 1));
  const BuiltTiff t = BuildTiff({page});
  // Header, the strips, their two arrays, the directory: the strips lie
  // end to end and are held as one, and so are the arrays.
  EXPECT_EQ(Mirrored(t.bytes.substr(8, 50)),
            ConvertPage(t.bytes, t.dirs[0], {.capacity = 4}).bytes.substr(8, 50));
  // With a byte between each two, five regions: more than four.
  std::string apart = t.bytes;
  const std::size_t offsets = t.offsetArrays[0], lengths = t.lengthArrays[0];
  for (std::uint32_t i = 0; i < 5; ++i) {
    PutU32(&apart, offsets + 4 * i, 8 + 10 * i);
    PutU32(&apart, lengths + 4 * i, 9);
  }
  const Converted run = ConvertPage(apart, t.dirs[0], {.capacity = 4});
  EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 45 in 5 strips",
                   "Warning: too many strips to check - strips left alone"}),
            run.console);
  EXPECT_EQ(apart, run.bytes);
}

TEST(PageConversion, DirectoryCutShortActsOnTheEntriesReadWhole) {
  const std::string strip = Pattern(64);
  const BuiltTiff t = BuildTiff({FaxPage(1, strip)});
  // Cut inside the PageNumber entry: FillOrder and the strip are whole.
  const std::size_t cut = ValueFieldOf(t.bytes, t.dirs[0], kTagPageNumber) - 3;
  Converted run = ConvertPage(t.bytes.substr(0, cut), t.dirs[0]);
  EXPECT_EQ(
      Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 64", "Reverting FillOrder at offset 8",
             "Warning: directory runs past the end of the file"}),
      run.console);
  EXPECT_EQ(cut, run.bytes.size());
  EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, 64));

  // Cut inside the FillOrder entry: nothing of it is acted on.
  const std::size_t early = ValueFieldOf(t.bytes, t.dirs[0], kTagFillOrder) - 2;
  run = ConvertPage(t.bytes.substr(0, early), t.dirs[0]);
  EXPECT_EQ(
      Lines({"FillOrder 0 StripOffsets 0 StripByteCounts 0", "Warning: unsupported FillOrder 0",
             "Warning: directory runs past the end of the file"}),
      run.console);
  EXPECT_EQ(t.bytes.substr(0, early), run.bytes);
}

// A read or write that fails ends the page at once; the file says which
// failed, and nothing more is written.
TEST(PageConversion, FailedReadOrWrite) {
  const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(16))});
  struct Case {
    int access;  // of the descriptor the file is reached through
    TiffFile::Failure failure;
    std::vector<std::string> console;
  };
  for (const Case& c :
       {Case{O_RDONLY,
             TiffFile::Failure::kWrite,
             {"FillOrder 1 StripOffsets 8 StripByteCounts 16", "Reverting FillOrder at offset 8"}},
        Case{O_WRONLY, TiffFile::Failure::kRead, {}}}) {
    const Converted run = ConvertPage(t.bytes, t.dirs[0], {.access = c.access});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(c.failure, run.failure);
    EXPECT_EQ(Lines(c.console), run.console);
    EXPECT_EQ(t.bytes, run.bytes);
  }
}

// What the run does with a page it may convert: without --by-data, what
// its tag says; with it, what its data says, the tag set alone where the
// data is in the order asked for, the page left alone where the data
// does not tell.
TEST(PageConversion, ActionByTagOrByData) {
  struct Case {
    PassMode mode;
    std::uint32_t tag;
    std::uint32_t data;  // 0: unclear
    PageAction action;
  };
  const Case cases[] = {
      {{0, false, false}, 1, 0, PageAction::kMirror},
      {{2, false, false}, 1, 1, PageAction::kMirror},
      {{2, false, false}, 2, 1, PageAction::kAlready},  // the tag lies, but is believed
      {{2, false, true}, 2, 1, PageAction::kMirror},
      {{2, false, true}, 1, 1, PageAction::kMirror},
      {{2, false, true}, 1, 2, PageAction::kSetFillOrder},
      {{2, false, true}, 2, 2, PageAction::kAlready},
      {{1, true, true}, 1, 0, PageAction::kUnclear},
      {{1, false, true}, 2, 2, PageAction::kMirror},
  };
  for (const Case& c : cases) {
    Page page;
    page.fillOrder = {kTagFillOrder, kShort, 1, c.tag};
    DataOrder data;
    data.fillOrder = c.data;
    data.reason = c.data == 0 ? DataOrder::kBothDecode : DataOrder::kDecodes;
    EXPECT_EQ(c.action, ActionOf(c.mode, page, data))
        << c.mode.fillOrder << (c.mode.byData ? " by data" : "") << " tag " << c.tag << " data "
        << c.data;
  }
}

}  // namespace
