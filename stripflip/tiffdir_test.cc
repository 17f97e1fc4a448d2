/*
 * Tests the directory routines declared in tiffdir.h against small TIFF images written to a
 * scratch directory: the bit-mirror table and MirrorBytes, the chunked ReverseAt, ProcessFileDir
 * with its FillOrder switch, strip mirroring and warnings, SetPageNumber, and the exit on a failed
 * operation. Most tests go through RunOnDir, which writes an image, seeks to one directory, begins
 * a pass and runs one procedure. It then hands back the printed text, the file's final bytes and
 * where the file pointer was left. Each test compares the printed lines exactly and checks that
 * the file's length never changes.
 */
#include "stripflip/tiffdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// Field type codes with the same values as kTypeShort and kTypeLong, kept short so the entry lists
// below stay on few lines.
constexpr std::uint16_t kShort = 3, kLong = 4;

// Runs one directory procedure on a file image and keeps what it left.
struct DirRun {
  // The text printed while the procedure ran, the whole file as read back after the handle is
  // closed, and the file pointer right after the call.
  std::string console;
  std::string bytes;
  std::uint64_t position = 0;
};

enum class Step { kProcess, kSetPage };

// L is passed only for Step::kSetPage. The file is opened read-write with reads and writes denied
// to other handles, and BeginPass runs on the same handle just before the procedure, as every pass
// must start.
DirRun RunOnDir(const std::string& image, std::uint32_t dir, Step step, std::int32_t L = 0) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.tif");
  WriteFile(path, image);
  FileHandle f = 0;
  std::uint32_t action = 0;
  EXPECT_EQ(0u, DosOpen(path.c_str(), &f, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr));
  DirRun run;
  {
    ConsoleCapture console;
    std::uint64_t pos = 0;
    // Both procedures act on the directory at the current file position, so the pointer is placed
    // at dir before anything else runs.
    DosSetFilePtr(f, dir, FILE_BEGIN, &pos);
    BeginPass(f);
    if (step == Step::kProcess)
      ProcessFileDir(f);
    else
      SetPageNumber(f, L);
    // A move of 0 from FILE_CURRENT reports where the procedure left the pointer without moving
    // it.
    DosSetFilePtr(f, 0, FILE_CURRENT, &run.position);
    run.console = console.Text();
  }
  EXPECT_EQ(0u, DosClose(f));
  // Read only after DosClose, so every write the procedure made is in the bytes compared.
  run.bytes = ReadFile(path);
  return run;
}

// Where a whole directory leaves the pointer: past the 2-byte entry count and the 12-byte entries,
// but before the next-directory offset. For example, a directory at 100 with 3 entries gives 100 +
// 2 + 36 = 138.
std::uint64_t AfterEntries(const std::string& bytes, std::uint32_t dir) {
  return dir + 2 + 12u * GetU16(bytes, dir);
}

TEST(ReverseTable, MirrorsEveryByteAndUndoesItself) {
  EXPECT_EQ(0x80, Reverse[0x01]);
  // 0x0B is 00001011 in binary; read backwards it is 11010000, which is 0xD0.
  EXPECT_EQ(0xD0, Reverse[0x0B]);
  EXPECT_EQ(0xAA, Reverse[0x55]);
  EXPECT_EQ(0x00, Reverse[0x00]);
  EXPECT_EQ(0xFF, Reverse[0xFF]);
  // Mirroring twice restores every byte, which is why running ProcessFileDir twice gives the file
  // back.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(b, Reverse[Reverse[b]]);
}

// Sixteen bytes at a time and the rest one by one give what the table gives.
TEST(MirrorBytes, SameAsTheTableForEveryLength) {
  const std::string bytes = Pattern(100, 7);
  // Lengths 0 to 40 cover the empty case, tails shorter than 16, exactly one and two blocks of 16,
  // and tails after them. The bytes past n must stay as they were.
  for (std::uint32_t n = 0; n <= 40; ++n) {
    std::string work = bytes;
    MirrorBytes(reinterpret_cast<std::uint8_t*>(work.data()), n);
    EXPECT_EQ(Mirrored(bytes.substr(0, n)) + bytes.substr(n), work) << n;
  }
}

// The strip mirror works in chunks of 8192 bytes and touches nothing else.
TEST(ReverseAt, ChunksOfAtMost8192Bytes) {
  struct Case {
    std::int64_t length;
    std::vector<std::int64_t> chunks;
  };
  // Each case gives a strip length and the chunk sizes expected from it; 20000 splits as 8192 +
  // 8192 + 3616.
  for (const Case& c : {Case{8192, {8192}}, Case{8193, {8192, 1}},
                        Case{20000, {8192, 8192, 3616}}, Case{1, {1}}}) {
    SCOPED_TRACE(c.length);
    ScratchDir scratch;
    const std::string path = scratch.Path("strip");
    // The file is 20 bytes longer than the strip, which starts at 8, so 8 bytes before it and 12
    // after it must come through untouched.
    const std::string before = Pattern(c.length + 20);
    WriteFile(path, before);
    FileHandle f = 0;
    ASSERT_EQ(0u, DosOpen(path.c_str(), &f, nullptr, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READWRITE, nullptr));
    std::int64_t pos = 8, count = c.length;
    std::vector<std::int64_t> chunks;
    // Each call shrinks count by the chunk it mirrored. The file pointer must then stand exactly
    // at the new *Pos, which is where the next chunk starts.
    while (count >= 1) {
      const std::int64_t was = count;
      ReverseAt(f, &pos, &count);
      chunks.push_back(was - count);
      std::uint64_t here = 0;
      DosSetFilePtr(f, 0, FILE_CURRENT, &here);
      EXPECT_EQ(static_cast<std::uint64_t>(pos), here);
    }
    EXPECT_EQ(c.chunks, chunks);
    EXPECT_EQ(8 + c.length, pos);
    DosClose(f);
    EXPECT_EQ(before.substr(0, 8) + Mirrored(before.substr(8, c.length)) +
                  before.substr(8 + c.length),
              ReadFile(path));
  }
}

// A 100-byte file with a strip claimed at 90 for 5000 bytes. One call reads the 10 bytes that
// exist, mirrors only those, and sets count to 0. The file stays 100 bytes long.
TEST(ReverseAt, WritesBackOnlyWhatItRead) {
  ScratchDir scratch;
  const std::string path = scratch.Path("strip");
  const std::string before = Pattern(100);
  WriteFile(path, before);
  FileHandle f = 0;
  ASSERT_EQ(0u, DosOpen(path.c_str(), &f, nullptr, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE, nullptr));
  std::int64_t pos = 90, count = 5000;
  ReverseAt(f, &pos, &count);
  DosClose(f);
  EXPECT_EQ(0, count);
  EXPECT_EQ(before.substr(0, 90) + Mirrored(before.substr(90)), ReadFile(path));
}

TEST(ProcessFileDir, SwitchesFillOrderAndMirrorsTheStrip) {
  // FillOrder 1 must become 2 and 2 must become 1. The 20000-byte strip takes three chunks to
  // mirror.
  for (std::uint32_t fill : {1u, 2u}) {
    SCOPED_TRACE(fill);
    const std::string strip = Pattern(20000);
    BuiltTiff t = BuildTiff({FaxPage(fill, strip)});
    DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kProcess);
    EXPECT_EQ(Lines({"FillOrder " + std::to_string(fill) + " StripOffsets 8 StripByteCounts 20000",
                     "Reverting FillOrder at offset 8"}),
              run.console);
    // 3 - fill swaps 1 and 2.
    EXPECT_EQ(3 - fill, GetU32(run.bytes, ValueFieldOf(run.bytes, t.dirs[0], 266)));
    EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, 20000));
    EXPECT_EQ(AfterEntries(t.bytes, t.dirs[0]), run.position);
    EXPECT_EQ(t.bytes.size(), run.bytes.size());
    // The same directory once more gives the file back byte for byte.
    EXPECT_EQ(t.bytes, RunOnDir(run.bytes, t.dirs[0], Step::kProcess).bytes);
  }
}

// One strip in the value fields, however the entries are written.
TEST(ProcessFileDir, OneStripHoweverItIsWritten) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const std::uint32_t length = 300;
  // In the second case, the low 16 bits of 0xABCD0008 are 8 and those of 0x12340000 | 300 are 300.
  // In the file's little-endian bytes these are the field's first two bytes, so the strip is read
  // at 8 for 300 bytes despite the upper bytes.
  const Case cases[] = {
      {"entries in another order",
       {{279, kLong, 1, kStripLength}, {297, kShort, 2, 0}, {266, kShort, 1, 1},
        {273, kLong, 1, kStripOffset}}},
      // A SHORT lies in the first two bytes of the field; the other two
      // are not part of it.
      {"SHORT values with stray upper bytes",
       {{266, kShort, 1, 1}, {273, kShort, 1, 0xABCD0008u}, {279, kShort, 1, 0x12340000u | length}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strip = Pattern(length);
    BuiltTiff t = BuildTiff({DirLayout{c.entries, strip}});
    DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kProcess);
    EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 300",
                     "Reverting FillOrder at offset 8"}),
              run.console);
    EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, length));
  }
}

// Directories whose values are not usable: a warning, FillOrder switched
// only when it was 1 or 2, and no strip byte changed.
TEST(ProcessFileDir, WarningsLeaveTheStripAlone) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> console;
    std::uint32_t fillAfter;  // 0: no FillOrder entry
  };
  // FillOrder 1 or 2 is switched even when the strip is left alone, while 3 and 65537 stay. 65537
  // is 0x00010001 read from all four bytes of the field, unlike the SHORT strip values. 0x80000008
  // read as a signed 32-bit value is -2147483640. Four LONG strips need 16-byte arrays, and the
  // counts array at 90000 lies beyond the file, so no array values are printed.
  const std::vector<Case> cases = {
      {"no entries", {}, {"FillOrder 0 StripOffsets 0 StripByteCounts 0",
                          "Warning: unsupported FillOrder 0"}, 0},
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
       {"FillOrder 2 StripOffsets 8 StripByteCounts 0", "Warning: StripByteCounts < 1"}, 1},
      {"offset with bit 31 set",
       {{266, kShort, 1, 1}, {273, kLong, 1, 0x80000008u}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets -2147483640 StripByteCounts 64",
        "Warning: StripOffsets < 1"},
       2},
      {"strip beyond the end of the file",
       {{266, kShort, 1, 1}, {273, kLong, 1, 100000}, {279, kLong, 1, 64}},
       {"FillOrder 1 StripOffsets 100000 StripByteCounts 64",
        "Warning: strip lies outside the file"},
       2},
      {"offset and length arrays of different counts",
       {{266, kShort, 1, 1}, {273, kLong, 2, 8}, {279, kLong, 3, 16}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 16",
        "Warning: StripOffsets and StripByteCounts do not match"},
       2},
      {"strip arrays of an unusable type",
       {{266, kShort, 1, 1}, {273, 5, 2, 8}, {279, 5, 2, 24}},
       {"FillOrder 1 StripOffsets 8 StripByteCounts 24",
        "Warning: StripOffsets and StripByteCounts do not match"},
       2},
      {"strip arrays outside the file",
       {{266, kShort, 1, 1}, {273, kLong, 4, 8}, {279, kLong, 4, 90000}},
       {"FillOrder 1 StripOffsets 0 StripByteCounts 0 in 4 strips",
        "Warning: strip arrays lie outside the file"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each directory gets a 64-byte strip at 8, and those bytes must be unchanged whatever warning
    // is printed.
    DirLayout d{c.entries, Pattern(64)};
    BuiltTiff t = BuildTiff({d});
    DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kProcess);
    EXPECT_EQ(Lines(c.console), run.console);
    EXPECT_EQ(t.bytes.substr(8, 64), run.bytes.substr(8, 64));
    if (c.fillAfter != 0) {
      EXPECT_EQ(c.fillAfter, GetU32(run.bytes, ValueFieldOf(run.bytes, t.dirs[0], 266)));
    }
    EXPECT_EQ(t.bytes.size(), run.bytes.size());
    EXPECT_EQ(AfterEntries(t.bytes, t.dirs[0]), run.position);
  }
}

TEST(ProcessFileDir, StripRunningPastTheEndIsMirroredAsFarAsItGoes) {
  // The strip is the last thing in the file and claims more than is there.
  std::string bytes(8, '\0');
  // A header in Intel byte order pointing to a directory at 8. Its three entries take 2 + 36 + 4 =
  // 42 bytes, so the strip at 50 starts right where the directory ends.
  bytes.replace(0, 4, std::string("II\x2A\0", 4));
  PutU32(&bytes, 4, 8);
  PutDirectory(&bytes, 8, {{266, kShort, 1, 1}, {273, kLong, 1, 50}, {279, kLong, 1, 9000}});
  const std::string tail = Pattern(30);
  bytes += tail;  // 30 of the 9000 bytes exist
  DirRun run = RunOnDir(bytes, 8, Step::kProcess);
  EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 50 StripByteCounts 9000",
                   "Reverting FillOrder at offset 50",
                   "Warning: strip runs past the end of the file"}),
            run.console);
  EXPECT_EQ(bytes.size(), run.bytes.size());
  EXPECT_EQ(Mirrored(tail), run.bytes.substr(50));
  // 46 is 8 + 2 + 3 * 12: the pointer stops after the three entries.
  EXPECT_EQ(46u, run.position);
}

TEST(ProcessFileDir, EveryStripOfTheArraysIsMirrored) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::uint32_t strips;
  };
  // Strip i is 1000 + 4000 * i bytes long, so three SHORT strips start at 8, 1008 and 6008, all
  // within 16 bits. Five LONG strips total 45000 bytes.
  for (const Case& c : {Case{"LONG arrays", kLong, 5}, Case{"SHORT arrays", kShort, 3},
                        Case{"two SHORTs in the value field", kShort, 2}}) {
    SCOPED_TRACE(c.name);
    // Strips at 8, then the arrays, then the directory.
    std::string bytes("II\x2A\0\0\0\0\0", 8);
    std::vector<std::string> strips;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
      strips.push_back(Pattern(1000 + 4000 * i, i + 3));
      bytes += strips.back();
    }
    const std::uint32_t width = c.type == kShort ? 2 : 4;
    // An array goes into the entry's value field only when it fits in 4 bytes. Two SHORTs take 2 *
    // 2 = 4 and fit; three SHORTs (6 bytes) and five LONGs (20 bytes) are placed in the file after
    // the strips.
    const bool inlined = c.strips * width <= 4;
    std::uint32_t offsetField = 0, countField = 0;
    auto putArray = [&](const std::vector<std::uint32_t>& values, std::uint32_t* field) {
      std::string arr;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (width == 2)
          PutU16(&arr, 2 * i, static_cast<std::uint16_t>(values[i]));
        else
          PutU32(&arr, 4 * i, values[i]);
      }
      if (inlined) {
        // Padded to 4 bytes so GetU32 yields the field value, with the first SHORT in its low 16
        // bits.
        arr.resize(4, '\0');
        *field = GetU32(arr, 0);
      } else {
        *field = static_cast<std::uint32_t>(bytes.size());
        bytes += arr;
      }
    };
    std::vector<std::uint32_t> lengths;
    for (const std::string& s : strips) lengths.push_back(static_cast<std::uint32_t>(s.size()));
    putArray(offsets, &offsetField);
    putArray(lengths, &countField);
    // The directory is placed at an even offset, since TIFF directories begin on a word boundary.
    if (bytes.size() % 2) bytes += '\0';
    const std::uint32_t dir = static_cast<std::uint32_t>(bytes.size());
    PutU32(&bytes, 4, dir);
    PutDirectory(&bytes, dir, {{266, kShort, 1, 2}, {273, c.type, c.strips, offsetField},
                               {279, c.type, c.strips, countField}});
    std::uint32_t total = 0;
    for (std::uint32_t l : lengths) total += l;
    DirRun run = RunOnDir(bytes, dir, Step::kProcess);
    const std::string n = std::to_string(c.strips);
    EXPECT_EQ(Lines({"FillOrder 2 StripOffsets 8 StripByteCounts " + std::to_string(total) +
                         " in " + n + " strips",
                     "Reverting FillOrder in " + n + " strips from offset 8"}),
              run.console);
    for (std::uint32_t i = 0; i < c.strips; ++i)
      EXPECT_EQ(Mirrored(strips[i]), run.bytes.substr(offsets[i], lengths[i])) << i;
    // The arrays themselves and everything after the strips stay as they were.
    const std::size_t after = offsets.back() + lengths.back();
    EXPECT_EQ(bytes.substr(after, dir - after), run.bytes.substr(after, dir - after));
    // 38 is 2 + 3 * 12: the count and the three entries.
    EXPECT_EQ(dir + 38u, run.position);
  }
}

TEST(ProcessFileDir, StripsOfAnArrayOutsideTheFileAreLeftAlone) {
  // Three strips: one fine, one beyond the end, one running past it.
  std::string bytes("II\x2A\0\0\0\0\0", 8);
  const std::string good = Pattern(100);
  bytes += good;                          // 8..107
  // Layout: the good strip at 8..107, the offsets array at 108..119, the byte counts at 120..131,
  // and the directory at 132. The third strip follows the directory at the end of the file.
  const std::uint32_t arrays = 108;
  PutU32(&bytes, arrays, 8);
  PutU32(&bytes, arrays + 4, 500000);
  PutU32(&bytes, arrays + 8, 0);          // patched below: the last strip
  PutU32(&bytes, arrays + 12, 100);
  PutU32(&bytes, arrays + 16, 10);
  PutU32(&bytes, arrays + 20, 400);
  const std::uint32_t dir = arrays + 24;
  PutU32(&bytes, 4, dir);
  PutDirectory(&bytes, dir, {{266, kShort, 1, 1}, {273, kLong, 3, arrays}, {279, kLong, 3, arrays + 12}});
  // The directory's end is known only now, so the third offset is patched in afterwards.
  const std::uint32_t last = static_cast<std::uint32_t>(bytes.size());
  PutU32(&bytes, arrays + 8, last);
  const std::string tail = Pattern(50, 9);
  bytes += tail;  // 50 of the claimed 400 bytes
  DirRun run = RunOnDir(bytes, dir, Step::kProcess);
  // 510 is 100 + 10 + 400. Both the strip at 500000 and the one running past the end are counted
  // as outside, though the 50 bytes that exist of the last one are still mirrored.
  EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 510 in 3 strips",
                   "Reverting FillOrder in 3 strips from offset 8",
                   "Warning: 2 strips lie wholly or partly outside the file"}),
            run.console);
  EXPECT_EQ(bytes.size(), run.bytes.size());
  EXPECT_EQ(Mirrored(good), run.bytes.substr(8, 100));
  EXPECT_EQ(Mirrored(tail), run.bytes.substr(last));
  EXPECT_EQ(bytes.substr(arrays, 24), run.bytes.substr(arrays, 24));
}

// One strip of the counted kinds takes the singular.
TEST(ProcessFileDir, OneStripCountedInTheSingular) {
  struct Case {
    std::uint32_t second;  // where the second strip lies
    std::uint32_t length;  // and its length
    std::string warning;
  };
  std::string bytes("II\x2A\0\0\0\0\0", 8);
  bytes += Pattern(100);  // 8..107
  // The file is 8 + 100 + 16 bytes of arrays + 42 bytes of directory = 166 bytes. In the second
  // case the strips 8..107 and 9..158 both lie in the file, but together they take 100 + 150 = 250
  // bytes, more than 166, so the second is declined.
  const std::uint32_t arrays = 108, dir = arrays + 16;
  // A second strip over the first and the rest of the file takes more
  // bytes than the file has.
  for (const Case& c : {Case{500000, 10, "Warning: 1 strip lies wholly or partly outside the file"},
                        Case{9, 150, "Warning: strips overlap - 1 strip left alone"}}) {
    SCOPED_TRACE(c.warning);
    std::string image = bytes;
    PutU32(&image, arrays, 8);
    PutU32(&image, arrays + 4, c.second);
    PutU32(&image, arrays + 8, 100);
    PutU32(&image, arrays + 12, c.length);
    PutU32(&image, 4, dir);
    PutDirectory(&image, dir, {{266, kShort, 1, 1}, {273, kLong, 2, arrays}, {279, kLong, 2, arrays + 8}});
    DirRun run = RunOnDir(image, dir, Step::kProcess);
    EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts " + std::to_string(100 + c.length) +
                         " in 2 strips",
                     "Reverting FillOrder in 2 strips from offset 8", c.warning}),
              run.console);
  }
}

TEST(ProcessFileDir, DirectoryCutShortActsOnTheEntriesReadWhole) {
  const std::string strip = Pattern(64);
  BuiltTiff t = BuildTiff({FaxPage(1, strip)});
  // Cut inside the PageNumber entry: FillOrder and the strip are whole.
  const std::size_t cut = ValueFieldOf(t.bytes, t.dirs[0], 297) - 3;
  // Cut 3 bytes into the PageNumber value field, so that entry is incomplete. The pointer ends 8
  // bytes before its value field, at the start of that entry, after the entries read whole.
  DirRun run = RunOnDir(t.bytes.substr(0, cut), t.dirs[0], Step::kProcess);
  EXPECT_EQ(Lines({"FillOrder 1 StripOffsets 8 StripByteCounts 64",
                   "Reverting FillOrder at offset 8",
                   "Warning: directory runs past the end of the file"}),
            run.console);
  EXPECT_EQ(cut, run.bytes.size());
  EXPECT_EQ(Mirrored(strip), run.bytes.substr(8, 64));
  EXPECT_EQ(ValueFieldOf(t.bytes, t.dirs[0], 297) - 8, run.position);  // after the whole entries

  // Cut inside the FillOrder entry: nothing of it is acted on.
  const std::size_t early = ValueFieldOf(t.bytes, t.dirs[0], 266) - 2;
  // Cut 2 bytes before FillOrder's value field, so no FillOrder or strip value is known and zeros
  // are printed.
  run = RunOnDir(t.bytes.substr(0, early), t.dirs[0], Step::kProcess);
  EXPECT_EQ(Lines({"FillOrder 0 StripOffsets 0 StripByteCounts 0",
                   "Warning: unsupported FillOrder 0",
                   "Warning: directory runs past the end of the file"}),
            run.console);
  // Nothing is written, so the cut file comes back unchanged.
  EXPECT_EQ(t.bytes.substr(0, early), run.bytes);
}

TEST(SetPageNumber, WritesIndexAndTotalIntoEveryPageNumberEntry) {
  struct Case {
    std::int32_t L;
    std::string field;
  };
  // L holds the total in its upper 16 bits and the index in its lower. For 3 << 16 | 2 the field
  // bytes are 02 00 03 00: index 2 in the first SHORT, total 3 in the second.
  for (const Case& c : {Case{3 << 16 | 0, std::string("\0\0\3\0", 4)},
                        Case{3 << 16 | 2, std::string("\2\0\3\0", 4)},
                        Case{1 << 16 | 0, std::string("\0\0\1\0", 4)}}) {
    DirLayout d = FaxPage(1, Pattern(10), 0x00090005u);  // page 5 of 9 before
    d.entries.push_back({297, kShort, 2, 0x00090005u});  // a second PageNumber entry
    BuiltTiff t = BuildTiff({d});
    DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kSetPage, c.L);
    EXPECT_EQ("", run.console);
    const std::size_t first = ValueFieldOf(run.bytes, t.dirs[0], 297);
    EXPECT_EQ(c.field, run.bytes.substr(first, 4));
    EXPECT_EQ(c.field, run.bytes.substr(first + 12, 4));
    EXPECT_EQ(t.bytes.substr(first - 8, 8), run.bytes.substr(first - 8, 8));  // tag, type, count
    EXPECT_EQ(AfterEntries(t.bytes, t.dirs[0]), run.position);
  }
}

// A PageNumber entry of another shape holds an offset in its value field;
// writing the page there would break the file.
TEST(SetPageNumber, LeavesEntriesOfAnotherShapeAlone) {
  // A LONG pair (8 bytes) and four SHORTs (8 bytes) do not fit in the 4-byte field, so the file
  // must come back byte for byte.
  for (Entry e : {Entry{297, kLong, 2, 1234}, Entry{297, kShort, 4, 1234}}) {
    DirLayout d{{e}, ""};
    BuiltTiff t = BuildTiff({d});
    DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kSetPage, 3 << 16);
    EXPECT_EQ(t.bytes, run.bytes);
  }
}

TEST(SetPageNumber, EmptyDirectoryReadsOnlyTheCount) {
  BuiltTiff t = BuildTiff({DirLayout{{}, ""}});
  DirRun run = RunOnDir(t.bytes, t.dirs[0], Step::kSetPage, 1 << 16);
  EXPECT_EQ(t.bytes, run.bytes);
  // With no entries the pointer stops right after the 2-byte count.
  EXPECT_EQ(t.dirs[0] + 2u, run.position);
}

// A read, write or seek that fails names the operation and ends the run
// with status 1, leaving the file as it was.
TEST(ProcessFileDirDeathTest, FailedOperationEndsTheRun) {
  struct Case {
    const char* line;
    std::uint32_t access;  // of the handle the directory is read through
    bool pipe;             // a pipe cannot seek
    std::vector<std::string> before;  // the lines that come first
  };
  const std::vector<std::string> reverting = {"FillOrder 1 StripOffsets 8 StripByteCounts 16",
                                              "Reverting FillOrder at offset 8"};
  // A read-only handle reads the directory and prints two lines, then fails on the first strip
  // write. A write-only handle fails on the first read. A pipe holding the directory bytes fails
  // when a seek is tried.
  for (const Case& c : {Case{"DosWrite Error", OPEN_ACCESS_READONLY, false, reverting},
                        Case{"DosRead Error", OPEN_ACCESS_WRITEONLY, false, {}},
                        Case{"DosSetFilePtr Error", OPEN_ACCESS_READONLY, true, {}}}) {
    SCOPED_TRACE(c.line);
    ScratchDir scratch;
    const std::string path = scratch.Path("f.tif");
    BuiltTiff t = BuildTiff({FaxPage(1, Pattern(16))});
    WriteFile(path, t.bytes);
    // The child sends standard output, handle 1, to this file through DosDupHandle, so the parent
    // can read the lines printed before the exit.
    const std::string consolePath = scratch.Path("console");
    EXPECT_EXIT(
        {
          FileHandle f = 0;
          std::uint64_t pos = 0;
          if (c.pipe) {
            int fds[2];
            // Exit code 99 cannot match ExitedWithCode(1), so a failed setup fails the test
            // instead of passing it.
            if (pipe(fds) != 0) _exit(99);
            const std::string dir = t.bytes.substr(t.dirs[0]);
            if (write(fds[1], dir.data(), dir.size()) != static_cast<ssize_t>(dir.size())) _exit(99);
            f = static_cast<FileHandle>(fds[0]);
          } else {
            DosOpen(path.c_str(), &f, nullptr, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, c.access, nullptr);
            DosSetFilePtr(f, t.dirs[0], FILE_BEGIN, &pos);
          }
          FileHandle console = 0;
          DosOpen(consolePath.c_str(), &console, nullptr, 0, 0,
                  OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                  OPEN_ACCESS_WRITEONLY, nullptr);
          FileHandle standardOutput = 1;
          DosDupHandle(console, &standardOutput);
          BeginPass(f);
          ProcessFileDir(f);
        },
        testing::ExitedWithCode(1), "");
    std::vector<std::string> lines = c.before;
    lines.push_back(c.line);
    EXPECT_EQ(Lines(lines), ReadFile(consolePath));
    // In every case the file on disk must be exactly as built: no partial write survives the
    // failure.
    EXPECT_EQ(t.bytes, ReadFile(path));
  }
}

}  // namespace
