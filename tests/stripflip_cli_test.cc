// stripflip as a user runs it, on small TIFF files built here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <utility>

#include "tests/support.h"

using namespace testing_support;

namespace {

const std::string kBanner = "Stripflip - version 1.1";
const std::vector<std::string> kUsage = {
    kBanner,
    "",
    "Warranty:",
    "  this program comes with no warranty!",
    "",
    "Purpose:",
    "  Reverses the bit order in all image strips of a given file.",
    "  The initial bit order can be restored by reverting a second time.",
    "  Also corrects PageNumber tags.",
    "",
    "Parameters:",
    "  <filename>  name of a TIFF Class F compliant file",
    "",
    "Options:",
    "  -n, --dry-run       say what a run would do to each page, change nothing",
    "  -q, --quiet         only warnings and failures, on standard error",
    "  -f lsb2msb|msb2lsb  every page to FillOrder 2 (lsb2msb) or 1 (msb2lsb)",
    "      --by-data       with -f: mirror a page when its data is in the other order",
    "  -h, --help          show this text",
    "      --version       show the version",
    "  --                  end the options: every parameter after it is a name",
};

RunResult Stripflip(const std::vector<std::string>& params) {
  std::vector<std::string> argv = {STRIPFLIP};
  argv.insert(argv.end(), params.begin(), params.end());
  return RunProgram(argv);
}

std::string PageField(const std::string& bytes, std::uint32_t dir) {
  return bytes.substr(ValueFieldOf(bytes, dir, 297), 4);
}

std::string Page(std::uint16_t index, std::uint16_t total) {
  std::string s;
  PutU16(&s, 0, index);
  PutU16(&s, 2, total);
  return s;
}

std::vector<std::string> DirLines(std::uint32_t fill, std::uint32_t offset, std::size_t length) {
  return {"FillOrder " + std::to_string(fill) + " StripOffsets " + std::to_string(offset) +
              " StripByteCounts " + std::to_string(length),
          "Reverting FillOrder at offset " + std::to_string(offset)};
}

// The fault shim is preloaded into the tools natively; under an emulator
// it would be loaded into the emulator.
bool HaveShim() { return std::string(FAULTSHIM) != ""; }

// How many read or write calls (pread, pwrite included) a run makes on the
// file, and how many bytes they ask for.
struct Cost {
  long calls = 0;
  long long bytes = 0;
};
Cost Measure(const std::string& path, const char* op) {
  ScratchDir scratch;
  RunOptions options;
  options.env = ShimEnv(FAULTSHIM, op, 0, false, scratch.Path("count"));
  EXPECT_EQ(0, RunWith({STRIPFLIP, path}, options).status);
  Cost c;
  std::istringstream(ReadFile(scratch.Path("count"))) >> c.calls >> c.bytes;
  return c;
}

// Every option is listed, whichever way the text is asked for.
TEST(StripflipCli, UsageText) {
  for (std::vector<std::string> params : std::vector<std::vector<std::string>>{{},
                                                                               {"?"},
                                                                               {"/?"},
                                                                               {"-?"},
                                                                               {"?", "other.tif"},
                                                                               {"other.tif", "-h"},
                                                                               {"--help"},
                                                                               {"-nh"},
                                                                               {"--he"}}) {
    RunResult r = Stripflip(params);
    EXPECT_EQ(Lines(kUsage), r.out) << (params.empty() ? "" : params[0]);
    EXPECT_EQ(0, r.status);
  }
}

TEST(StripflipCli, RefusesWhatItCannotOpenOrRead) {
  ScratchDir dir;
  WriteFile(dir.Path("empty.tif"), "");
  WriteFile(dir.Path("bigtiff.tif"), std::string("II\x2B\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16));
  WriteFile(dir.Path("mmbigtiff.tif"), std::string("MM\0\x2B\0\x08\0\0\0\0\0\0\0\0\0\x10", 16));
  WriteFile(dir.Path("mixed.tif"), std::string("IM\x2A\0\x08\0\0\0", 8));
  WriteFile(dir.Path("text.tif"), "hello, world\n");
  ASSERT_EQ(0, mkfifo(dir.Path("fifo.tif").c_str(), 0644));
  struct Case {
    std::string name;
    std::string line;
    std::string err;  // what standard error says after "stripflip: "
  };
  const std::string missing = dir.Path("missing.tif"), fifo = dir.Path("fifo.tif");
  for (const Case& c :
       {Case{missing, "could not open file " + missing,
             "cannot open " + missing + ": No such file or directory"},
        Case{dir.dir(), "could not open file " + dir.dir(),
             "cannot open " + dir.dir() + ": Is a directory"},
        Case{"", "could not open file ", "cannot open : No such file or directory"},
        Case{fifo, "could not open file " + fifo, fifo + ": not a regular file"},
        Case{"/dev/null", "could not open file /dev/null", "/dev/null: not a regular file"},
        Case{dir.Path("empty.tif"), "no tiff file", dir.Path("empty.tif") + ": not a TIFF file"},
        Case{dir.Path("bigtiff.tif"), "no tiff file",
             dir.Path("bigtiff.tif") + ": a BigTIFF file, which stripflip does not handle"},
        Case{dir.Path("mmbigtiff.tif"), "no tiff file",
             dir.Path("mmbigtiff.tif") + ": a BigTIFF file, which stripflip does not handle"},
        Case{dir.Path("mixed.tif"), "no tiff file", dir.Path("mixed.tif") + ": not a TIFF file"},
        Case{dir.Path("text.tif"), "no tiff file", dir.Path("text.tif") + ": not a TIFF file"}}) {
    SCOPED_TRACE(c.name);
    struct stat st;
    const bool regular = stat(c.name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string before = regular ? ReadFile(c.name) : "";
    RunResult r = Stripflip({c.name});
    EXPECT_EQ(Lines({kBanner, c.line}), r.out);
    EXPECT_EQ("stripflip: " + c.err + "\n", r.err);
    EXPECT_EQ(1, r.status);
    if (!before.empty()) {
      EXPECT_EQ(before, ReadFile(c.name));
    }
  }
}

// Offsets are unsigned: a first link with bit 31 set names a directory
// past 2 GiB, which this file does not reach.
TEST(StripflipCli, ChainThatEndsAtOnceCountsNoPage) {
  for (std::uint32_t first : {0u, 1u, 3u, 0x80000000u, 0xFFFFFFFFu}) {
    ScratchDir dir;
    std::string bytes("II\x2A\0", 4);
    PutU32(&bytes, 4, first);
    bytes += Pattern(40);
    WriteFile(dir.Path("f.tif"), bytes);
    RunResult r = Stripflip({dir.Path("f.tif")});
    std::vector<std::string> lines = {kBanner, "processing file " + dir.Path("f.tif")};
    if (first >= 4)
      lines.push_back("Warning: no directory at offset " + std::to_string(first) +
                      " - the chain ends here");
    lines.push_back("0 pages - setting PageNumber tags");
    EXPECT_EQ(Lines(lines), r.out);
    EXPECT_EQ(first >= 4 ? 2 : 0, r.status);
    EXPECT_EQ(bytes, ReadFile(dir.Path("f.tif")));
  }
}

TEST(StripflipCli, ThreePagesTwoRuns) {
  ScratchDir dir;
  const std::string path = dir.Path("fax.tif");
  std::vector<std::string> strips = {Pattern(9000, 1), Pattern(300, 2), Pattern(8193, 3)};
  BuiltTiff t = BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[1]), FaxPage(2, strips[2])});
  WriteFile(path, t.bytes);

  RunResult r = Stripflip({path});
  std::vector<std::string> lines = {kBanner, "processing file " + path};
  for (int i = 0; i < 3; ++i) {
    for (const std::string& l : DirLines(i == 2 ? 2 : 1, t.strips[i], strips[i].size()))
      lines.push_back(l);
  }
  lines.push_back("3 pages - setting PageNumber tags");
  EXPECT_EQ(Lines(lines), r.out);
  EXPECT_EQ(0, r.status);

  std::string after = ReadFile(path);
  ASSERT_EQ(t.bytes.size(), after.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Mirrored(strips[i]), after.substr(t.strips[i], strips[i].size()));
    EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 3), PageField(after, t.dirs[i]));
    EXPECT_EQ(i == 2 ? 1u : 2u, GetU32(after, ValueFieldOf(after, t.dirs[i], 266)));
  }

  // The second run gives back strips and FillOrder; the page numbers stay.
  EXPECT_EQ(0, Stripflip({path}).status);
  std::string again = ReadFile(path);
  std::string expected = t.bytes;
  for (int i = 0; i < 3; ++i)
    expected.replace(ValueFieldOf(expected, t.dirs[i], 297), 4,
                     Page(static_cast<std::uint16_t>(i), 3));
  EXPECT_EQ(expected, again);
}

TEST(StripflipCli, PageIndexFollowsTheChainNotTheFile) {
  ScratchDir dir;
  BuiltTiff t = BuildTiff({FaxPage(1, Pattern(20, 1)), FaxPage(1, Pattern(20, 2))});
  // Chain: header -> second directory -> first directory -> end.
  PutU32(&t.bytes, 4, t.dirs[1]);
  PutU32(&t.bytes, t.dirs[1] + 2 + 12 * 6, t.dirs[0]);
  PutU32(&t.bytes, t.dirs[0] + 2 + 12 * 6, 0);
  WriteFile(dir.Path("f.tif"), t.bytes);
  ASSERT_EQ(0, Stripflip({dir.Path("f.tif")}).status);
  std::string after = ReadFile(dir.Path("f.tif"));
  EXPECT_EQ(Page(0, 2), PageField(after, t.dirs[1]));
  EXPECT_EQ(Page(1, 2), PageField(after, t.dirs[0]));
}

TEST(StripflipCli, PageWithAWarningStillCounts) {
  ScratchDir dir;
  BuiltTiff t = BuildTiff({FaxPage(1, Pattern(20, 1)), FaxPage(7, Pattern(20, 2))});
  WriteFile(dir.Path("f.tif"), t.bytes);
  RunResult r = Stripflip({dir.Path("f.tif")});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Warning: unsupported FillOrder 7\r\n"));
  EXPECT_NE(std::string::npos, r.out.find("\r\n2 pages - setting PageNumber tags\r\n"));
  std::string after = ReadFile(dir.Path("f.tif"));
  EXPECT_EQ(Page(1, 2), PageField(after, t.dirs[1]));
  EXPECT_EQ(t.bytes.substr(t.strips[1], 20), after.substr(t.strips[1], 20));
}

// A chain that leads back to a directory already handled ends there: no
// strip is mirrored twice, and the pages counted get their numbers.
TEST(StripflipCli, ChainThatLoopsBackEndsWithAWarning) {
  for (int target : {0, 1, 2}) {
    SCOPED_TRACE(target);
    ScratchDir dir;
    const std::string path = dir.Path("loop.tif");
    std::vector<std::string> strips = {Pattern(50, 1), Pattern(60, 2), Pattern(70, 3)};
    BuiltTiff t = BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[1]), FaxPage(1, strips[2])});
    PutU32(&t.bytes, t.dirs[2] + 2 + 12 * 6, t.dirs[target]);
    WriteFile(path, t.bytes);
    RunResult r = Stripflip({path});
    EXPECT_EQ(2, r.status);
    const std::string tail = "Warning: the directory chain loops back to offset " +
                             std::to_string(t.dirs[target]) +
                             "\r\n3 pages - setting PageNumber tags\r\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    std::string after = ReadFile(path);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Mirrored(strips[i]), after.substr(t.strips[i], strips[i].size()));
      EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 3), PageField(after, t.dirs[i]));
    }
  }
}

// Wherever the file is cut, the run ends, the size stays, and the count
// line follows once the header is whole.
TEST(StripflipCli, FileCutShortAnywhere) {
  std::vector<std::string> strips = {Pattern(40, 1), Pattern(30, 2), Pattern(20, 3)};
  BuiltTiff t = BuildTiff({FaxPage(1, strips[0]), FaxPage(2, strips[1]), FaxPage(1, strips[2])});
  for (std::size_t cut = 0; cut < t.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    ScratchDir dir;
    const std::string path = dir.Path("cut.tif");
    WriteFile(path, t.bytes.substr(0, cut));
    RunResult r = Stripflip({path});
    EXPECT_EQ(cut, ReadFile(path).size());
    if (cut < 4) {
      EXPECT_EQ(Lines({kBanner, "no tiff file"}), r.out);
      EXPECT_EQ(1, r.status);
      continue;
    }
    EXPECT_EQ(r.out.find("Warning") == std::string::npos ? 0 : 2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" pages - setting PageNumber tags\r\n")) << r.out;
    // Strips that lie whole before the cut are mirrored exactly once.
    std::string after = ReadFile(path);
    for (int i = 0; i < 3; ++i) {
      if (t.dirs[i] + 2 + 12 * 6 > cut) break;  // directory not whole: may go either way
      if (t.strips[i] + strips[i].size() <= cut) {
        EXPECT_EQ(Mirrored(strips[i]), after.substr(t.strips[i], strips[i].size())) << i;
      }
    }
  }
}

TEST(StripflipCli, ChainLongerThanPageNumberCarriesEndsThere) {
  ScratchDir dir;
  const std::string path = dir.Path("long.tif");
  // 65536 empty directories, each 6 bytes: a count of 0 and the next link.
  std::string bytes("II\x2A\0", 4);
  const std::uint32_t n = 65536;
  PutU32(&bytes, 4, 8);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = 8 + 6 * i;
    PutU16(&bytes, at, 0);
    PutU32(&bytes, at + 2, i + 1 < n ? at + 6 : 0);
  }
  WriteFile(path, bytes);
  RunResult r = Stripflip({path});
  EXPECT_EQ(2, r.status);
  const std::string tail =
      "Warning: the directory chain ends after 65535 pages\r\n"
      "65535 pages - setting PageNumber tags\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
  EXPECT_EQ(bytes, ReadFile(path));
}

// The strips a directory names, as (offset, length): in its value fields,
// or in SHORT or LONG arrays.
std::vector<std::pair<std::uint32_t, std::uint32_t>> StripsOf(const std::string& bytes,
                                                              std::uint32_t dir) {
  const std::size_t offsets = ValueFieldOf(bytes, dir, 273),
                    lengths = ValueFieldOf(bytes, dir, 279);
  const std::uint32_t n = GetU32(bytes, offsets - 4);
  auto value = [&](std::size_t field, std::uint32_t i) -> std::uint32_t {
    const bool isShort = GetU16(bytes, field - 6) == 3;
    if (n == 1) return isShort ? GetU16(bytes, field) : GetU32(bytes, field);
    const std::size_t at = (isShort ? 2 : 4) * n <= 4 ? field : GetU32(bytes, field);
    return isShort ? GetU16(bytes, at + 2 * i) : GetU32(bytes, at + 4 * i);
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
  for (std::uint32_t i = 0; i < n; ++i) strips.push_back({value(offsets, i), value(lengths, i)});
  return strips;
}

// A page of three strips in LONG arrays, with FillOrder and PageNumber.
PageLayout ArrayPage(std::uint32_t fillOrder, unsigned seed) {
  PageLayout page = FaxPage(fillOrder, "");
  page.strips = {Pattern(100, seed), Pattern(60, seed + 10), Pattern(80, seed + 20)};
  return page;
}

// Damaged and hostile files: each part a page names that would overlap
// another part of the file, or run past its end, leaves that page alone
// with one warning: its strips and its FillOrder stay; a page whose strips
// or arrays overlap another page's is left alone with that page, each
// with a warning. The other pages are converted, every page counted is
// numbered, the size never changes, the status is 2, and a second run
// gives back the file but for the PageNumber values.
TEST(StripflipCli, DamagedFilesKeepThePromise) {
  struct Case {
    const char* name;
    std::vector<PageLayout> pages;
    Order order;
    std::function<void(BuiltTiff*)> damage;
    // In the order the run says them, each after the page it is about,
    // which standard error names ("page 2: Warning: ...").
    std::vector<std::string> warnings;
    std::uint16_t counted;
    std::vector<int> converted;
    // Pages whose PageNumber lies under a strip or array: it stays.
    std::vector<int> unnumbered = {};
  };
  auto single = [](int n) {
    std::vector<PageLayout> pages;
    for (int i = 0; i < n; ++i) pages.push_back(FaxPage(1, Pattern(100, i + 1)));
    return pages;
  };
  auto field = [](BuiltTiff* t, int page, std::uint16_t tag) {
    return ValueFieldOf(t->bytes, t->dirs[page], tag);
  };
  const Case cases[] = {
      {"the first strip runs 2 bytes into its directory",
       single(4),
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 279), 102); },
       {"page 1: Warning: strip overlaps a directory - strip left alone"},
       4,
       {1, 2, 3}},
      {"a strip over its directory and next link",
       single(3),
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 279), 100 + 78); },
       {"page 1: Warning: strip overlaps a directory - strip left alone",
        "page 1: Warning: PageNumber overlaps a strip - PageNumber left as it is"},
       3,
       {1, 2},
       {0}},
      // It reaches into the first page's strip too, which keeps its bits,
      // and the last page's FillOrder and PageNumber stay.
      {"a strip over a later page's directory and its PageNumber",
       single(3),
       Order::kDirectoriesFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 1, 273), t->dirs[2]); },
       {"page 1: Warning: strips overlap - strip left alone",
        "page 2: Warning: strip overlaps a directory - strip left alone",
        "page 3: Warning: FillOrder overlaps a strip - page left alone",
        "page 3: Warning: PageNumber overlaps a strip - PageNumber left as it is"},
       3,
       {},
       {2}},
      {"a strip at offset 1, over the header",
       single(2),
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 273), 1); },
       {"page 1: Warning: strip overlaps the header - strip left alone"},
       2,
       {1}},
      {"a strip past the end of the file",
       single(2),
       Order::kDirectoriesFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 1, 279), 150); },
       {"page 2: Warning: strip runs past the end of the file"},
       2,
       {0}},
      {"the last strip of three 400 bytes too long",
       {ArrayPage(1, 1), ArrayPage(2, 2), ArrayPage(1, 3)},
       Order::kDirectoriesFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, t->lengthArrays[2] + 8, 480); },
       {"page 3: Warning: a strip runs past the end of the file - strips left alone"},
       3,
       {0, 1}},
      {"a strip over a later page's strip arrays",
       {FaxPage(1, Pattern(100)), ArrayPage(1, 2)},
       Order::kStripsFirst,
       [&](BuiltTiff* t) {
         PutU32(&t->bytes, field(t, 0, 273), t->offsetArrays[1]);
         PutU32(&t->bytes, field(t, 0, 279), 8);
       },
       {"page 1: Warning: strip overlaps a strip array - strip left alone",
        "page 2: Warning: strip arrays overlap a strip - strips left alone"},
       2,
       {}},
      {"a strip over an earlier page's strip arrays",
       {ArrayPage(1, 1), FaxPage(1, Pattern(100))},
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 1, 273), t->lengthArrays[0] + 4); },
       {"page 1: Warning: strip arrays overlap a strip - strips left alone",
        "page 1: Warning: PageNumber overlaps a strip - PageNumber left as it is",
        "page 2: Warning: strip overlaps a strip array - strip left alone"},
       2,
       {},
       {0}},
      {"one strip named by two pages, between two others",
       single(4),
       Order::kStripsFirst,
       [&](BuiltTiff* t) {
         PutU32(&t->bytes, field(t, 2, 273), t->strips[1]);
         PutU32(&t->bytes, field(t, 2, 279), 100);
       },
       {"page 2: Warning: strips overlap - strip left alone",
        "page 3: Warning: strips overlap - strip left alone"},
       4,
       {0, 3}},
      {"a strip reaching into the next page's",
       single(3),
       Order::kDirectoriesFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 279), 101); },
       {"page 1: Warning: strips overlap - strip left alone",
        "page 2: Warning: strips overlap - strip left alone"},
       3,
       {2}},
      {"strip arrays named by two pages",
       {ArrayPage(1, 1), ArrayPage(2, 2), ArrayPage(1, 3)},
       Order::kStripsFirst,
       [&](BuiltTiff* t) {
         PutU32(&t->bytes, field(t, 2, 273), t->offsetArrays[0]);
         PutU32(&t->bytes, field(t, 2, 279), t->lengthArrays[0]);
       },
       {"page 1: Warning: strips overlap - strips left alone",
        "page 3: Warning: strip arrays overlap - strips left alone"},
       3,
       {1}},
      {"one strip of three named by a page of one",
       {ArrayPage(1, 1), FaxPage(2, Pattern(60, 2))},
       Order::kDirectoriesFirst,
       [&](BuiltTiff* t) {
         PutU32(&t->bytes, field(t, 1, 273), t->allStrips[0][1] + 10);
         PutU32(&t->bytes, field(t, 1, 279), 20);
       },
       {"page 1: Warning: strips overlap - strips left alone",
        "page 2: Warning: strips overlap - strip left alone"},
       2,
       {}},
      {"strip arrays over another page's FillOrder",
       {FaxPage(1, Pattern(100)), ArrayPage(1, 2)},
       Order::kStripsFirst,
       [&](BuiltTiff* t) {
         PutU32(&t->bytes, field(t, 1, 273), static_cast<std::uint32_t>(field(t, 0, 266) - 8));
       },
       {"page 1: Warning: strips overlap - strip left alone",
        "page 2: Warning: strip arrays overlap a directory - strips left alone"},
       2,
       {}},
      {"strip arrays over each other",
       {ArrayPage(1, 1), ArrayPage(2, 2)},
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 279), t->offsetArrays[0] + 4); },
       {"page 1: Warning: strip arrays overlap - strips left alone"},
       2,
       {1}},
      {"StripOffsets and StripByteCounts that do not match",
       {ArrayPage(2, 1), ArrayPage(2, 2)},
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, field(t, 0, 279) - 4, 2); },
       {"page 1: Warning: StripOffsets and StripByteCounts do not match"},
       2,
       {1}},
      {"a directory inside the one before it",
       single(2),
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, t->LinkOf(0), t->dirs[0] + 12); },
       {"Warning: directories overlap - the chain ends here"},
       1,
       {0}},
      {"a directory over the header",
       single(1),
       Order::kStripsFirst,
       [&](BuiltTiff* t) { PutU32(&t->bytes, 4, 4); },
       {"Warning: a directory overlaps the header - the chain ends here"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltTiff t = BuildTiff(c.pages, c.order);
    c.damage(&t);
    const std::string& original = t.bytes;
    // What the first run leaves: the converted pages' strips mirrored and
    // FillOrder switched, and the pages counted numbered.
    std::string converted = original, numbered = original;
    for (int p : c.converted) {
      for (const auto& [at, length] : StripsOf(original, t.dirs[p]))
        converted.replace(at, length, Mirrored(original.substr(at, length)));
      const std::size_t fill = ValueFieldOf(original, t.dirs[p], 266);
      PutU32(&converted, fill, 3 - GetU32(original, fill));
    }
    for (std::uint16_t p = 0; p < c.counted; ++p) {
      if (std::find(c.unnumbered.begin(), c.unnumbered.end(), p) != c.unnumbered.end()) continue;
      const std::size_t at = ValueFieldOf(original, t.dirs[p], 297);
      converted.replace(at, 4, Page(p, c.counted));
      numbered.replace(at, 4, Page(p, c.counted));
    }

    ScratchDir dir;
    const std::string path = dir.Path("damaged.tif");
    WriteFile(path, original);
    const RunResult first = Stripflip({path});
    EXPECT_EQ(2, first.status);
    EXPECT_NE(std::string::npos,
              first.out.find("\r\n" + std::to_string(c.counted) + " pages - setting PageNumber"))
        << first.out;
    std::string warnings, err, line;
    for (const std::string& w : c.warnings) {
      const std::size_t at = w.find("Warning: ");
      warnings += w.substr(at) + "\r\n";
      err += "stripflip: " + path + ": " + w.substr(0, at) + w.substr(at + 9) + "\n";
    }
    std::string said;
    for (std::istringstream out(first.out); std::getline(out, line);)
      if (line.starts_with("Warning: ")) said += line + "\n";
    EXPECT_EQ(warnings, said);
    EXPECT_EQ(err, first.err);
    EXPECT_EQ(converted, ReadFile(path));
    const RunResult second = Stripflip({path});
    EXPECT_EQ(2, second.status);
    EXPECT_EQ(numbered, ReadFile(path));
  }
}

// A page whose bits FillOrder does not govern for readers (tiles, another
// coding, more bits or samples, FillOrder of another shape), or whose
// strip's length is not known, is left alone beside a fax page of the
// same file, which is converted: one warning, its bytes as they were but
// for its PageNumber, status 2, which a dry run foretells. Entries are
// read as libtiff reads them: the first of a tag counts, counts are
// unsigned.
TEST(StripflipCli, PagesFillOrderDoesNotGovernAreLeftAlone) {
  constexpr std::uint16_t kShort = 3, kLong = 4;
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // beside ImageWidth and PageNumber; the strip is 64 bytes
    std::string warning;
    // What lies over the page's PageNumber, which then stays; else empty.
    std::string under = "";
  };
  const Entry offset{273, kLong, 1, kStripOffset}, length{279, kLong, 1, kStripLength};
  const Entry fill{266, kShort, 1, 1};
  const Case cases[] = {
      {"JPEG", {{259, kShort, 1, 7}, fill, offset, length}, "Compression 7 - page left alone"},
      {"eight bits",
       {{258, kShort, 1, 8}, fill, offset, length},
       "BitsPerSample 8 - page left alone"},
      {"RGB",
       {{258, kShort, 3, 8}, fill, offset, {277, kShort, 1, 3}, length},
       "BitsPerSample not a single SHORT - page left alone"},
      {"three samples of one bit",
       {fill, offset, {277, kShort, 1, 3}, length},
       "SamplesPerPixel 3 - page left alone"},
      {"tiles",
       {fill,
        {322, kShort, 1, 16},
        {323, kShort, 1, 16},
        {324, kLong, 1, kStripOffset},
        {325, kLong, 1, kStripLength}},
       "tiles, not strips - page left alone"},
      // libtiff reads a LONG of 1, and ignores two SHORTs: either way the
      // page stays as readers decode it.
      {"FillOrder as a LONG",
       {{266, kLong, 1, 1}, offset, length},
       "FillOrder not a single SHORT - page left alone"},
      {"FillOrder of two SHORTs",
       {{266, kShort, 2, 0x00010001}, offset, length},
       "FillOrder not a single SHORT - page left alone"},
      {"FillOrder 3, then 1",
       {{266, kShort, 1, 3}, fill, offset, length},
       "unsupported FillOrder 3"},
      {"StripByteCounts 0",
       {fill, offset, {279, kLong, 1, 0}},
       "StripByteCounts < 1 - strip left alone"},
      {"no StripByteCounts", {fill, offset}, "StripByteCounts < 1 - strip left alone"},
      // Arrays of 2^31 LONGs from the page's strip on, past the end, over
      // its directory.
      {"2^31 strips",
       {fill, {273, kLong, 0x80000000u, kStripOffset}, {279, kLong, 0x80000000u, kStripOffset}},
       "strip arrays lie outside the file",
       "a strip array"},
      {"StripOffsets twice, the first past the end",
       {fill, {273, kLong, 1, 0x7FFFFFF0u}, offset, length},
       "strip lies outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout odd{{{256, kShort, 1, 1728}}, {Pattern(64, 2)}};
    odd.entries.insert(odd.entries.end(), c.entries.begin(), c.entries.end());
    odd.entries.push_back({297, kShort, 2, 0});
    const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(100, 1)), odd});
    ScratchDir dir;
    const std::string path = dir.Path("f.tif");
    WriteFile(path, t.bytes);
    const std::string kept =
        c.under.empty() ? "" : "PageNumber overlaps " + c.under + " - PageNumber left as it is";
    const RunResult dry = Stripflip({"-n", path});
    EXPECT_EQ(2, dry.status);
    EXPECT_NE(std::string::npos,
              dry.out.find(" - Warning: " + c.warning +
                           (kept.empty() ? " - would set" : "\r\nWarning: " + kept + "\r\n")))
        << dry.out;
    const RunResult r = Stripflip({path});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.out.find("\r\nWarning: " + c.warning + "\r\n")) << r.out;
    // The odd page is the second.
    EXPECT_EQ("stripflip: " + path + ": page 2: " + c.warning + "\n" +
                  (kept.empty() ? "" : "stripflip: " + path + ": page 2: " + kept + "\n"),
              r.err);
    std::string expected = t.bytes;
    expected.replace(t.strips[0], 100, Mirrored(t.bytes.substr(t.strips[0], 100)));
    PutU32(&expected, ValueFieldOf(expected, t.dirs[0], 266), 2);
    PutU32(&expected, ValueFieldOf(expected, t.dirs[0], 297), 2u << 16);
    if (kept.empty()) PutU32(&expected, ValueFieldOf(expected, t.dirs[1], 297), 2u << 16 | 1);
    EXPECT_EQ(expected, ReadFile(path));
  }
}

// The exit status tells a file whose every page was converted (0) from
// one whose run left a page alone or found its chain cut (2), and both
// from a file refused (1); a batch ends with the worst, 1 before 2, and a
// dry run with what the run would end with.
TEST(StripflipCli, ExitStatusTellsConvertedFromLeftAlone) {
  ScratchDir dir;
  const BuiltTiff sound = BuildTiff({FaxPage(1, Pattern(40, 1)), FaxPage(2, Pattern(40, 2))});
  const BuiltTiff alone = BuildTiff({FaxPage(1, Pattern(40, 1)), FaxPage(0, Pattern(40, 2))});
  BuiltTiff cut = sound;
  PutU32(&cut.bytes, cut.LinkOf(1), 0x10000);  // no directory there
  struct Case {
    std::vector<std::string> params;
    int status;
  };
  const Case cases[] = {
      {{"sound.tif"}, 0},
      {{"-f", "lsb2msb", "twos.tif"}, 0},  // every page there already
      {{"alone.tif"}, 2},
      {{"cut.tif"}, 2},
      {{"sound.tif", "alone.tif", "sound2.tif"}, 2},
      {{"alone.tif", "text.tif"}, 1},
      {{"text.tif", "alone.tif"}, 1},
      {{"missing.tif", "cut.tif"}, 1},
  };
  for (const Case& c : cases) {
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(c.params.back() + (dryRun ? " -n" : ""));
      WriteFile(dir.Path("sound.tif"), sound.bytes);
      WriteFile(dir.Path("sound2.tif"), sound.bytes);
      WriteFile(dir.Path("twos.tif"), BuildTiff({FaxPage(2, Pattern(40, 3))}).bytes);
      WriteFile(dir.Path("alone.tif"), alone.bytes);
      WriteFile(dir.Path("cut.tif"), cut.bytes);
      WriteFile(dir.Path("text.tif"), "hello\n");
      std::vector<std::string> argv = {STRIPFLIP, "-q"};
      if (dryRun) argv.push_back("-n");
      argv.insert(argv.end(), c.params.begin(), c.params.end());
      EXPECT_EQ(c.status, RunProgram(argv, "", dir.dir()).status);
    }
  }
}

// Pages that name the same strips, strip arrays or directory entries: in
// a sound file nothing overlaps, and the run holds each part of the file
// once, so what it reads and writes adds up to no more than the file.
// Pages that name what another names are left alone, each of them, so
// that a page said to be left alone keeps every bit; without the holding,
// these files would cost hours.
TEST(StripflipCli, PagesSharingOneStripAreLeftAlone) {
  ScratchDir dir;
  const std::string path = dir.Path("shared.tif");
  const std::string strip = Pattern(300);
  BuiltTiff t = BuildTiff({FaxPage(1, strip), FaxPage(1, "")});
  // The second page names the first page's strip.
  PutU32(&t.bytes, ValueFieldOf(t.bytes, t.dirs[1], 273), t.strips[0]);
  PutU32(&t.bytes, ValueFieldOf(t.bytes, t.dirs[1], 279), 300);
  WriteFile(path, t.bytes);
  RunResult r = Stripflip({path});
  EXPECT_EQ(2, r.status);
  std::vector<std::string> expected = {kBanner, "processing file " + path};
  for (int page = 0; page < 2; ++page) {
    expected.push_back(DirLines(1, t.strips[0], 300)[0]);
    expected.push_back("Warning: strips overlap - strip left alone");
  }
  expected.push_back("2 pages - setting PageNumber tags");
  EXPECT_EQ(Lines(expected), r.out);
  std::string after = ReadFile(path);
  EXPECT_EQ(strip, after.substr(t.strips[0], 300));
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(Page(static_cast<std::uint16_t>(page), 2), PageField(after, t.dirs[page]));
    EXPECT_EQ(1u, GetU32(after, ValueFieldOf(after, t.dirs[page], 266)));  // left alone: kept
  }
}

TEST(StripflipCli, PagesSharingLargeStripArraysCostNoMoreThanTheFile) {
  ScratchDir dir;
  const std::string path = dir.Path("arrays.tif");
  // 20 pages, each with the same two arrays of 30000 LONGs, every strip
  // the same 256 KiB: 20 x 30000 strips to mirror if nothing held it back.
  const std::uint32_t pages = 20, strips = 30000, stripLength = 256 * 1024;
  const std::uint32_t offsets = 8 + pages * 42, counts = offsets + 4 * strips;
  const std::uint32_t stripAt = counts + 4 * strips;
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, 8);
  for (std::uint32_t i = 0; i < strips; ++i) {
    PutU32(&bytes, offsets + 4 * i, stripAt);
    PutU32(&bytes, counts + 4 * i, stripLength);
  }
  bytes += Pattern(stripLength);
  for (std::uint32_t p = 0; p < pages; ++p) {
    const std::uint32_t at = 8 + p * 42;
    PutDirectory(&bytes, at, {{266, 3, 1, 1}, {273, 4, strips, offsets}, {279, 4, strips, counts}});
    if (p + 1 < pages) PutU32(&bytes, at + 2 + 36, at + 42);
  }
  WriteFile(path, bytes);
  RunResult r = Stripflip({path});
  EXPECT_EQ(2, r.status);
  // The first page's second strip overlaps its first: the page is left
  // alone. The pages after it name the arrays held for the first.
  std::vector<std::string> expected = {kBanner, "processing file " + path};
  for (std::uint32_t p = 0; p < pages; ++p) {
    if (p == 0) {
      expected.push_back("FillOrder 1 StripOffsets " + std::to_string(stripAt) +
                         " StripByteCounts " + std::to_string(std::uint64_t{strips} * stripLength) +
                         " in 30000 strips");
      expected.push_back("Warning: strips overlap - strips left alone");
    } else {
      expected.push_back("FillOrder 1 StripOffsets 0 StripByteCounts 0 in 30000 strips");
      expected.push_back("Warning: strip arrays overlap - strips left alone");
    }
  }
  expected.push_back("20 pages - setting PageNumber tags");
  EXPECT_EQ(Lines(expected), r.out);
  EXPECT_EQ(bytes, ReadFile(path));
}

TEST(StripflipCli, OverlappingDirectoriesEndTheChain) {
  ScratchDir dir;
  const std::string path = dir.Path("dirs.tif");
  // 65535 directories four bytes apart, each of 65535 entries that run
  // over the others; their next links lie together behind the entries.
  // Read whole, they would be 65535 x 65535 entries.
  const std::uint32_t n = 65535, entries = 65535;
  const std::uint32_t links = 8 + 12 * entries + 2;
  std::string bytes("II\x2A\0", 4);
  PutU32(&bytes, 4, 8);
  for (std::uint32_t i = 0; i < n; ++i) {
    PutU16(&bytes, 8 + 4 * i, static_cast<std::uint16_t>(entries));
    PutU32(&bytes, links + 4 * i, i + 1 < n ? 8 + 4 * (i + 1) : 0);
  }
  WriteFile(path, bytes);
  RunResult r = Stripflip({path});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      Lines({kBanner, "processing file " + path, "FillOrder 0 StripOffsets 0 StripByteCounts 0",
             "Warning: unsupported FillOrder 0",
             "Warning: directories overlap - the chain ends here",
             "1 pages - setting PageNumber tags"}),
      r.out);
  EXPECT_EQ(bytes, ReadFile(path));
}

TEST(StripflipCli, FileHeldByAnotherProcessIsRefused) {
  ScratchDir dir;
  const std::string path = dir.Path("held.tif");
  BuiltTiff t = BuildTiff({FaxPage(1, Pattern(20))});
  WriteFile(path, t.bytes);
  RunResult r;
  {
    FlockHolder holder(path);
    r = Stripflip({path});
  }
  EXPECT_EQ(Lines({kBanner, "could not open file " + path}), r.out);
  EXPECT_EQ("stripflip: " + path + ": held by another process\n", r.err);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(t.bytes, ReadFile(path));
}

TEST(StripflipCli, NameLongerThan255Characters) {
  ScratchDir dir;
  std::string path = dir.dir();
  for (int i = 0; i < 3; ++i) {
    path += "/" + std::string(120, static_cast<char>('a' + i));
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
  }
  path += "/fax with spaces.tif";
  ASSERT_GT(path.size(), 255u);
  BuiltTiff t = BuildTiff({FaxPage(1, Pattern(20))});
  WriteFile(path, t.bytes);
  RunResult r = Stripflip({path});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("processing file " + path + "\r\n"));
  EXPECT_EQ(Mirrored(t.bytes.substr(8, 20)), ReadFile(path).substr(8, 20));
}

// Console lines that cannot be written (standard output closed, a full
// device, a pipe whose reader has gone) never land in the file and stop
// nothing: the whole file is converted and numbered, and the status and
// standard error say that lines were lost.
TEST(StripflipCli, ConsoleThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::string redirect;  // of standard output, for sh; "" for a pipe without reader
    std::string reason;
  };
  const Case cases[] = {{"closed", ">&-", "Bad file descriptor"},
                        {"full", "> /dev/full", "No space left on device"},
                        {"without reader", "", "Broken pipe"}};
  std::vector<PageLayout> pages;
  for (int i = 0; i < 300; ++i) pages.push_back(FaxPage(1, Pattern(40, i)));
  const BuiltTiff t = BuildTiff(pages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("many.tif"), t.bytes);
    RunOptions options;
    options.cwd = dir.dir();
    options.outputWithoutReader = c.redirect.empty();
    const RunResult r = RunWith(
        {"/bin/sh", "-c", "exec " + std::string(STRIPFLIP) + " many.tif " + c.redirect}, options);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("stripflip: writing standard output: " + c.reason + "\n", r.err);
    const std::string after = ReadFile(dir.Path("many.tif"));
    ASSERT_EQ(t.bytes.size(), after.size());
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(Mirrored(t.bytes.substr(t.strips[i], 40)), after.substr(t.strips[i], 40)) << i;
      EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 300), PageField(after, t.dirs[i])) << i;
    }
  }
}

// Offsets are unsigned 32-bit: a directory past 2 GiB and a strip near
// 4 GiB, in a sparse file, are converted and numbered like any other.
TEST(StripflipCli, OffsetsReachFourGiB) {
  ScratchDir dir;
  const std::string path = dir.Path("big.tif");
  const std::uint32_t dir1 = 0x80000010u, strip1 = 0xFFFFF000u;
  std::string head("II\x2A\0", 4);
  PutU32(&head, 4, 8);
  PutDirectory(&head, 8, {{266, 3, 1, 1}, {273, 4, 1, 100}, {279, 4, 1, 64}, {297, 3, 2, 0}});
  PutU32(&head, 8 + 2 + 4 * 12, dir1);
  head.resize(100);
  const std::string strip0 = Pattern(64, 1), strip1Bytes = Pattern(64, 2);
  head += strip0;
  std::string second;
  PutDirectory(&second, 0, {{266, 3, 1, 2}, {273, 4, 1, strip1}, {279, 4, 1, 64}, {297, 3, 2, 0}});
  auto place = [&](const std::string& bytes, std::uint64_t at) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)));
    close(fd);
  };
  auto piece = [&](std::uint64_t at, std::size_t n) {
    std::string bytes(n, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(static_cast<ssize_t>(n), pread(fd, bytes.data(), n, static_cast<off_t>(at)));
    close(fd);
    return bytes;
  };
  place(head, 0);
  place(second, dir1);
  place(strip1Bytes, strip1);

  RunResult r = Stripflip({path});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      Lines({kBanner, "processing file " + path, "FillOrder 1 StripOffsets 100 StripByteCounts 64",
             "Reverting FillOrder at offset 100",
             "FillOrder 2 StripOffsets 4294963200 StripByteCounts 64",
             "Reverting FillOrder at offset 4294963200", "2 pages - setting PageNumber tags"}),
      r.out);
  EXPECT_EQ(Mirrored(strip0), piece(100, 64));
  EXPECT_EQ(Mirrored(strip1Bytes), piece(strip1, 64));
  const std::size_t fill = 2 + 8, page = 2 + 3 * 12 + 8;
  EXPECT_EQ(std::string("\2\0", 2), piece(8 + fill, 2));
  EXPECT_EQ(std::string("\1\0", 2), piece(dir1 + fill, 2));
  EXPECT_EQ(Page(0, 2), piece(8 + page, 4));
  EXPECT_EQ(Page(1, 2), piece(dir1 + page, 4));
  EXPECT_EQ(0, Stripflip({path}).status);
  EXPECT_EQ(strip0, piece(100, 64));
  EXPECT_EQ(strip1Bytes, piece(strip1, 64));
  EXPECT_EQ(std::string("\2\0", 2), piece(dir1 + fill, 2));
}

// What is no regular file is refused before it is opened: opening a tape
// rewinds it, a serial line or a watchdog acts on it.
TEST(StripflipCli, NoDeviceOrPipeIsOpened) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  const std::string fifo = dir.Path("fifo.tif");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  for (const std::string& name : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, "open", 0, false, dir.Path("count"));
    const RunResult r = RunWith({STRIPFLIP, name}, options);
    EXPECT_EQ(Lines({kBanner, "could not open file " + name}), r.out);
    EXPECT_EQ("stripflip: " + name + ": not a regular file\n", r.err);
    EXPECT_EQ(1, r.status);
    long opens = -1;
    std::istringstream(ReadFile(dir.Path("count"))) >> opens;
    EXPECT_EQ(0, opens);
  }
}

// Another program puts something else under the name between the look
// and the open: what was opened is not what was looked at, and is left
// alone.
TEST(StripflipCli, NameReplacedWhileItIsOpened) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  struct Case {
    const char* name;
    bool fifo;  // else another regular file
    std::string err;
  };
  for (const Case& c :
       {Case{"a pipe", true, "not a regular file"},
        Case{"another file", false, "replaced by another file while it was opened"}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("fax.tif"), other = dir.Path("other");
    const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(100))});
    WriteFile(path, t.bytes);
    if (c.fifo) {
      ASSERT_EQ(0, mkfifo(other.c_str(), 0644));
    } else {
      WriteFile(other, t.bytes);
    }
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, "open", 1, true);
    options.whenStopped = [&](int) { ASSERT_EQ(0, rename(other.c_str(), path.c_str())); };
    const RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(Lines({kBanner, "could not open file " + path}), r.out);
    EXPECT_EQ("stripflip: " + path + ": " + c.err + "\n", r.err);
    EXPECT_EQ(1, r.status);
    if (!c.fifo) {
      EXPECT_EQ(t.bytes, ReadFile(path));
    }
  }
}

// Under nohup(1), or as a background job, a stop signal arrives ignored:
// it stays so, and the run goes on to the end.
TEST(StripflipCli, StopSignalsIgnoredAtTheStartStopNothing) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const std::string path = dir.Path("fax.tif");
    // Pages too large to share a window: a write each.
    std::vector<std::string> strips = {Pattern(150000, 1), Pattern(150000, 2)};
    const BuiltTiff t = BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[1])});
    WriteFile(path, t.bytes);
    RunOptions options;
    options.ignoredSignals = {signal};
    options.env = ShimEnv(FAULTSHIM, "write", 1, true);  // the first page's window
    options.whenStopped = [&](int pid) { kill(pid, signal); };
    const RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string after = ReadFile(path);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Mirrored(strips[i]), after.substr(t.strips[i], 150000)) << i;
      EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 2), PageField(after, t.dirs[i])) << i;
    }
  }
}

// A stop asked for by a signal while pages are converted: the window in
// progress is finished, and with it every page it holds, strips, FillOrder
// and PageNumber, or the page in progress where a page is too large for a
// window; the run stops there, saying so.
TEST(StripflipCli, SignalFinishesThePageInProgress) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  struct Case {
    int signal;
    const char* name;
    std::size_t strip;  // each page's strip
    int pages;
    int write;      // the write the signal comes before
    int converted;  // the pages converted and numbered then
  };
  // Pages of 150,000 bytes go a window each; three of 80,000 share one;
  // one of 600,000 goes alone, its strip in pieces, then its FillOrder
  // and its PageNumber.
  const Case cases[] = {
      {SIGTERM, "SIGTERM, in the second page's window", 150000, 3, 2, 2},
      {SIGINT, "SIGINT, in the second page's window", 150000, 3, 2, 2},
      {SIGHUP, "SIGHUP, in the second page's window", 150000, 3, 2, 2},
      {SIGTERM, "in the first window of three pages", 80000, 5, 1, 3},
      {SIGINT, "in the first page's second piece, too large for a window", 600000, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("fax.tif");
    std::vector<std::string> strips;
    std::vector<PageLayout> layouts;
    for (int i = 0; i < c.pages; ++i) strips.push_back(Pattern(c.strip, i + 1));
    for (const std::string& strip : strips) layouts.push_back(FaxPage(1, strip));
    BuiltTiff t = BuildTiff(layouts);
    WriteFile(path, t.bytes);
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, "write", c.write, true);
    options.whenStopped = [&](int pid) { kill(pid, c.signal); };
    RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(1, r.status);
    std::vector<std::string> lines = {kBanner, "processing file " + path};
    for (int i = 0; i < c.converted; ++i)
      for (const std::string& l : DirLines(1, t.strips[i], c.strip)) lines.push_back(l);
    const std::string warning = "stopped by a signal after " + std::to_string(c.converted) +
                                " pages converted and numbered";
    lines.push_back("Warning: " + warning);
    EXPECT_EQ(Lines(lines), r.out);
    EXPECT_EQ("stripflip: " + path + ": " + warning + "\n", r.err);
    const std::string after = ReadFile(path);
    for (int i = 0; i < c.pages; ++i) {
      const bool converted = i < c.converted;
      EXPECT_EQ(converted ? Mirrored(strips[i]) : strips[i], after.substr(t.strips[i], c.strip))
          << i;
      EXPECT_EQ(converted ? 2u : 1u, GetU32(after, ValueFieldOf(after, t.dirs[i], 266))) << i;
      EXPECT_EQ(converted ? Page(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(c.pages))
                          : PageField(t.bytes, t.dirs[i]),
                PageField(after, t.dirs[i]))
          << i;
    }
  }
}

// Another program cuts the file short, or writes more to it, while the
// run goes on: the size is looked at before each write of a window, or of
// a page too large for one, so nothing is written past the new end and
// the file does not grow back. The window in progress is left as it is,
// and the run stops with a warning.
TEST(StripflipCli, FileChangingSizeUnderTheRun) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  struct Case {
    const char* name;
    Order order;
    const char* op;  // the call the run is stopped before
    int at;
    std::int64_t change;  // bytes cut (below 0) or added, from the first strip's start
    std::size_t strip;    // each of the two pages'
  };
  // Calls: reads of the header, the first link and two directories, which
  // the survey goes by; then the window of both pages of 100,000 bytes,
  // read, its size looked at (lseek) and written. A page of 600,000
  // bytes goes alone: its strip in pieces of 256 KiB, each read, its size
  // looked at and written, then its FillOrder and its PageNumber, each
  // after a look at the size.
  const Case cases[] = {
      {"cut before the window is read", Order::kDirectoriesFirst, "read", 5, -1, 100000},
      {"cut between the window's read and its write", Order::kStripsFirst, "lseek", 1, -1, 100000},
      {"grown between the window's read and its write", Order::kDirectoriesFirst, "lseek", 1, 100,
       100000},
      {"cut between a piece's read and its write", Order::kDirectoriesFirst, "lseek", 2, -1,
       600000},
      {"cut before the FillOrder behind the strip", Order::kStripsFirst, "lseek", 4, -1, 600000},
      {"cut before the PageNumber behind the strip", Order::kStripsFirst, "lseek", 5, -1, 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("fax.tif");
    const BuiltTiff t =
        BuildTiff({FaxPage(1, Pattern(c.strip, 1)), FaxPage(1, Pattern(c.strip, 2))}, c.order);
    WriteFile(path, t.bytes);
    const std::size_t size = c.change < 0 ? t.strips[0] + 100000 : t.bytes.size() + c.change;
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, c.op, c.at, true);
    options.whenStopped = [&](int) {
      ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size)));
    };
    RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(1, r.status);
    const std::string tail =
        "Warning: the file changed size during the run - page left as it is\r\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    EXPECT_EQ(
        "stripflip: " + path + ": the file changed size during the run - page left as it is\n",
        r.err);
    EXPECT_EQ(size, ReadFile(path).size());
  }
}

// A page of many small strips costs calls by the runs of strips that
// touch, not by the strips, whatever their order in the arrays; its
// arrays are read once, and only the strips' bytes are written.
TEST(StripflipCli, ManySmallStripsCostTheirOwnBytes) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  const std::string path = dir.Path("crafted.tif");
  const std::uint32_t n = 100000, region = n / 3 + 1;
  // Strips of one byte in three regions 2 MB apart, taken in turn.
  const std::uint32_t offsets = 8, counts = offsets + 4 * n, regions = counts + 4 * n;
  std::string bytes("II\x2A\0", 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    PutU32(&bytes, offsets + 4 * i, regions + (i % 3) * (2u << 20) + i / 3);
    PutU32(&bytes, counts + 4 * i, 1);
  }
  bytes.resize(regions + 2 * (2u << 20) + region, '\x01');
  const std::uint32_t dir0 = static_cast<std::uint32_t>(bytes.size());
  PutU32(&bytes, 4, dir0);
  PutDirectory(&bytes, dir0, {{266, 3, 1, 1}, {273, 4, n, offsets}, {279, 4, n, counts}});
  WriteFile(path, bytes);
  const Cost reads = Measure(path, "read");
  const Cost writes = Measure(path, "write");
  EXPECT_LE(reads.calls, 100);
  EXPECT_LE(writes.calls, 10);
  // The strips, and the two arrays of offsets and lengths, read once to
  // sum the lengths and check every strip before any is mirrored.
  EXPECT_LE(reads.bytes, static_cast<long long>(n) * (1 + 8) + 10000);
  EXPECT_LE(writes.bytes, static_cast<long long>(n) + 100);
  RunResult r = Stripflip({path});
  EXPECT_EQ(0, r.status);
  std::string converted = bytes;
  for (std::uint32_t i = 0; i < n; ++i) converted[GetU32(bytes, offsets + 4 * i)] = '\x80';
  converted.replace(dir0 + 2 + 8, 1, "\2");
  EXPECT_EQ(converted, ReadFile(path));
}

// A page that a window spans goes out in one write, from the first byte
// the run changes to the last: its strips, the bytes between them as they
// were, its FillOrder and its PageNumber. A page that spans more, its
// directory far from its strips, goes in pieces: strips that touch or lie
// close together, with nothing the run holds between them, are read and
// written back in one, whatever order the arrays list them in; a
// directory or strip array between them, or a wide gap, parts them. Then
// come the page's FillOrder entry and its PageNumber.
TEST(StripflipCli, StripsCloseTogetherGoOutInOneWrite) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  constexpr std::uint32_t kFar = 2u << 20;  // past a window from a directory at 8
  struct Case {
    const char* name;
    StripPlaces strips;
    std::uint32_t dir;
    long writes;
    long long bytes;  // written, gaps between strips included
  };
  const Case cases[] = {
      {"in a window, strips after their directory", {{1000, 100}, {101100, 50}}, 8, 1, 101150 - 10},
      {"in a window, strips before their directory",
       {{1100, 50}, {1000, 100}},
       5000,
       1,
       5000 + 2 + 48 - 1000},
      {"touching, listed out of order",
       {{kFar + 100, 50}, {kFar, 100}, {kFar + 150, 70}},
       8,
       1 + 2,
       220 + 2 * 12},
      {"a few bytes apart",
       {{kFar, 100}, {kFar + 110, 50}, {kFar + 170, 70}},
       8,
       1 + 2,
       240 + 2 * 12},
      {"their directory and arrays between them",
       {{kFar + 900, 100}, {kFar + 1200, 50}, {2 * kFar, 10}},
       kFar + 1000,
       3 + 2,
       160 + 2 * 12},
      {"far apart", {{kFar, 100}, {kFar + 100100, 50}}, 8, 2 + 2, 150 + 2 * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("f.tif");
    std::uint32_t last = 0;
    for (const auto& [at, length] : c.strips) last = std::max(last, at + length);
    const StripLayout l = LayStrips(c.strips, std::max(last, c.dir + 1000) + 5000, c.dir);
    WriteFile(path, l.bytes);
    const Cost writes = Measure(path, "write");
    EXPECT_EQ(c.writes, writes.calls);
    EXPECT_EQ(c.bytes, writes.bytes);
    std::string converted = l.Converted();
    PutU32(&converted, c.dir + 2 + 3 * 12 + 8, 1 << 16);  // page 0 of 1
    EXPECT_EQ(converted, ReadFile(path));
  }
}

// A last link that points where not even an entry count lies whole ends
// the chain like the end of the file: no page is counted for it.
TEST(StripflipCli, DanglingLastLinkAddsNoPage) {
  std::vector<std::string> strips = {Pattern(40, 1), Pattern(30, 2), Pattern(20, 3)};
  const BuiltTiff t =
      BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[1]), FaxPage(1, strips[2])});
  const std::uint32_t size = static_cast<std::uint32_t>(t.bytes.size());
  for (std::uint32_t link : {size, size - 1, size + 1000000, 0x7FFFFFF0u}) {
    SCOPED_TRACE(link);
    ScratchDir dir;
    const std::string path = dir.Path("f.tif");
    std::string bytes = t.bytes;
    PutU32(&bytes, t.dirs[2] + 2 + 12 * 6, link);
    WriteFile(path, bytes);
    RunResult r = Stripflip({path});
    EXPECT_EQ(2, r.status);
    std::vector<std::string> lines = {kBanner, "processing file " + path};
    for (int i = 0; i < 3; ++i)
      for (const std::string& l : DirLines(1, t.strips[i], strips[i].size())) lines.push_back(l);
    lines.push_back("Warning: no directory at offset " + std::to_string(link) +
                    " - the chain ends here");
    lines.push_back("3 pages - setting PageNumber tags");
    EXPECT_EQ(Lines(lines), r.out);
    const std::string after = ReadFile(path);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 3), PageField(after, t.dirs[i]));
  }
}

// A write that fails leaves the page's FillOrder describing its bits as
// far as the failure allows: FillOrder is switched only once every byte
// of the page's strip is written. A strip larger than a window is written
// in a few pieces: a failure after the first leaves it mirrored in part.
// A page in a window is written with it in one call, whole or not at all.
TEST(StripflipCli, FailedWriteLeavesFillOrderTrue) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  {
    SCOPED_TRACE("the window");
    const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(1000, 1)), FaxPage(1, Pattern(2000, 2))});
    ScratchDir dir;
    const std::string path = dir.Path("f.tif");
    WriteFile(path, t.bytes);
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, "write", 1);
    RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("stripflip: writing " + path + ": Input/output error\n", r.err);
    EXPECT_EQ(t.bytes, ReadFile(path));
  }
  const std::string strip = Pattern(600000);
  const BuiltTiff t = BuildTiff({FaxPage(1, strip)});
  ScratchDir scratch;
  WriteFile(scratch.Path("f.tif"), t.bytes);
  // The pieces of the strip, then its FillOrder, then its PageNumber.
  const long writes = Measure(scratch.Path("f.tif"), "write").calls;
  ASSERT_GE(writes, 4);
  struct Case {
    const char* name;
    long write;  // the write that fails
  };
  for (const Case& c :
       {Case{"the first piece", 1}, Case{"the second piece", 2}, Case{"FillOrder", writes - 1}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("f.tif");
    WriteFile(path, t.bytes);
    RunOptions options;
    options.env = ShimEnv(FAULTSHIM, "write", static_cast<int>(c.write));
    RunResult r = RunWith({STRIPFLIP, path}, options);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("stripflip: writing " + path + ": Input/output error\n", r.err);
    const std::string after = ReadFile(path);
    std::size_t mirrored = 0;
    while (mirrored < strip.size() &&
           after[t.strips[0] + mirrored] == Mirrored(strip.substr(mirrored, 1))[0])
      ++mirrored;
    EXPECT_EQ(Mirrored(strip.substr(0, mirrored)) + strip.substr(mirrored),
              after.substr(t.strips[0], strip.size()));
    if (c.write == 1) {
      EXPECT_EQ(0u, mirrored);
    } else if (c.write < writes - 1) {
      EXPECT_GT(mirrored, 0u);
      EXPECT_LT(mirrored, strip.size());
    } else {
      EXPECT_EQ(strip.size(), mirrored);
    }
    EXPECT_EQ(1u, GetU32(after, ValueFieldOf(after, t.dirs[0], 266)));
    EXPECT_EQ(PageField(t.bytes, t.dirs[0]), PageField(after, t.dirs[0]));
  }
}

// After a run stopped by a signal, the pages converted carry their page
// numbers; the rest keep theirs. A second run restores the pages
// converted, converts the rest, and numbers them all.
TEST(StripflipCli, SignalLeavesThePagesConvertedNumbered) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  const std::string path = dir.Path("fax.tif");
  std::vector<std::string> strips = {Pattern(150000, 1), Pattern(150000, 2), Pattern(150000, 3)};
  const BuiltTiff t =
      BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[1]), FaxPage(1, strips[2])});
  WriteFile(path, t.bytes);
  RunOptions options;
  // Writes: a window a page; the 2nd is the second page's.
  options.env = ShimEnv(FAULTSHIM, "write", 2, true);
  options.whenStopped = [](int pid) { kill(pid, SIGTERM); };
  RunResult r = RunWith({STRIPFLIP, path}, options);
  EXPECT_EQ(1, r.status);
  const std::string warning = "stopped by a signal after 2 pages converted and numbered";
  EXPECT_EQ("stripflip: " + path + ": " + warning + "\n", r.err);
  std::string after = ReadFile(path);
  EXPECT_EQ(Page(0, 3), PageField(after, t.dirs[0]));
  EXPECT_EQ(Page(1, 3), PageField(after, t.dirs[1]));
  EXPECT_EQ(PageField(t.bytes, t.dirs[2]), PageField(after, t.dirs[2]));
  r = Stripflip({path});
  EXPECT_EQ(0, r.status);
  after = ReadFile(path);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i < 2 ? strips[i] : Mirrored(strips[i]), after.substr(t.strips[i], 150000)) << i;
    EXPECT_EQ(i < 2 ? 1u : 2u, GetU32(after, ValueFieldOf(after, t.dirs[i], 266))) << i;
    EXPECT_EQ(Page(static_cast<std::uint16_t>(i), 3), PageField(after, t.dirs[i])) << i;
  }
}

// Options are read before any file is opened: one refused leaves every
// file as it was and says so in one line.
TEST(StripflipCli, OptionsRefusedBeforeAnyFileIsOpened) {
  ScratchDir dir;
  const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(100))});
  WriteFile(dir.Path("a.tif"), t.bytes);
  struct Case {
    std::vector<std::string> params;
    std::string err;
  };
  const std::string hint = "Try 'stripflip --help' for more information.\n";
  for (const Case& c :
       {Case{{"a.tif", "-x"}, "stripflip: -x: unknown option\n" + hint},
        Case{{"-nqx", "a.tif"}, "stripflip: -x: unknown option\n" + hint},
        Case{{"a.tif", "--dry-run=no"}, "stripflip: --dry-run=no: unknown option\n" + hint},
        Case{{"a.tif", "-f"}, "stripflip: -f: needs lsb2msb or msb2lsb\n"},
        Case{{"-f", "lsb", "a.tif"}, "stripflip: -f lsb: unknown bit order (lsb2msb or msb2lsb)\n"},
        Case{{"--by-data", "a.tif"},
             "stripflip: --by-data: needs -f lsb2msb or -f msb2lsb\n" + hint},
        Case{{"-n", "a.tif", "--by"},
             "stripflip: --by-data: needs -f lsb2msb or -f msb2lsb\n" + hint}}) {
    SCOPED_TRACE(c.params.back());
    std::vector<std::string> argv = {STRIPFLIP};
    argv.insert(argv.end(), c.params.begin(), c.params.end());
    const RunResult r = RunProgram(argv, "", dir.dir());
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(t.bytes, ReadFile(dir.Path("a.tif")));
  }
  const RunResult version = Stripflip({"--version", "-x"});
  EXPECT_EQ(Lines({"stripflip 1.1 (faxprint " FAXPRINT_VERSION ")"}), version.out);
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(Lines(std::vector<std::string>(kUsage.begin() + 1, kUsage.end())),
            Stripflip({"-q", "--help"}).out);
}

// Each file in turn, with its own lines after the one banner; one that is
// refused does not stop the others, and the status is the worst.
TEST(StripflipCli, ManyFiles) {
  ScratchDir dir;
  const std::vector<std::string> strips = {Pattern(50, 1), Pattern(60, 2), Pattern(70, 3)};
  const BuiltTiff a = BuildTiff({FaxPage(1, strips[0]), FaxPage(2, strips[1])});
  const BuiltTiff b = BuildTiff({FaxPage(1, strips[2])});
  // A strip past the end: a warning, on standard error too, status 2.
  BuiltTiff damaged = BuildTiff({FaxPage(1, Pattern(40, 4))}, Order::kDirectoriesFirst);
  PutU32(&damaged.bytes, ValueFieldOf(damaged.bytes, damaged.dirs[0], 279), 400);
  auto linesOf = [](const std::string& name, const BuiltTiff& t,
                    const std::vector<std::string>& pages) {
    std::vector<std::string> lines = {"processing file " + name};
    lines.insert(lines.end(), pages.begin(), pages.end());
    lines.push_back(std::to_string(t.dirs.size()) + " pages - setting PageNumber tags");
    return lines;
  };
  auto dirLines = [](std::uint32_t fill, std::uint32_t offset, std::size_t length) {
    return DirLines(fill, offset, length);
  };
  std::vector<std::string> aPages = dirLines(1, a.strips[0], 50);
  for (const std::string& l : dirLines(2, a.strips[1], 60)) aPages.push_back(l);
  const std::vector<std::string> aLines = linesOf("a.tif", a, aPages);
  const std::vector<std::string> bLines = linesOf("b?.tif", b, dirLines(1, b.strips[0], 70));
  const std::vector<std::string> damagedLines = linesOf(
      "-d.tif", damaged,
      {"FillOrder 1 StripOffsets " + std::to_string(damaged.strips[0]) + " StripByteCounts 400",
       "Warning: strip runs past the end of the file"});
  struct Case {
    const char* name;
    std::vector<std::string> params;
    std::vector<std::vector<std::string>> lines;  // without the banner
    std::string err;
    int status;
  };
  const std::string refusals =
      "stripflip: cannot open missing.tif: No such file or directory\n"
      "stripflip: text.tif: not a TIFF file\n";
  const Case cases[] = {
      {"all sound",
       {"a.tif", "b?.tif", "--", "-d.tif"},
       {aLines, bLines, damagedLines},
       "stripflip: -d.tif: page 1: strip runs past the end of the file\n",
       2},
      {"two refused among them",
       {"a.tif", "missing.tif", "text.tif", "b?.tif"},
       {aLines, {"could not open file missing.tif"}, {"no tiff file"}, bLines},
       refusals,
       1},
      {"quiet", {"-q", "missing.tif", "a.tif", "text.tif", "b?.tif"}, {}, refusals, 1},
      {"a page left alone, then a file refused: the worse status",
       {"a.tif", "--", "-d.tif", "missing.tif", "b?.tif"},
       {aLines, damagedLines, {"could not open file missing.tif"}, bLines},
       "stripflip: -d.tif: page 1: strip runs past the end of the file\n"
       "stripflip: cannot open missing.tif: No such file or directory\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.Path("a.tif"), a.bytes);
    WriteFile(dir.Path("b?.tif"), b.bytes);
    WriteFile(dir.Path("-d.tif"), damaged.bytes);
    WriteFile(dir.Path("text.tif"), "hello\n");
    std::vector<std::string> argv = {STRIPFLIP};
    argv.insert(argv.end(), c.params.begin(), c.params.end());
    const RunResult r = RunProgram(argv, "", dir.dir());
    std::vector<std::string> lines;
    if (!c.lines.empty()) lines.push_back(kBanner);
    for (const auto& file : c.lines) lines.insert(lines.end(), file.begin(), file.end());
    EXPECT_EQ(lines.empty() ? "" : Lines(lines), r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.status, r.status);
    const std::string afterA = ReadFile(dir.Path("a.tif")), afterB = ReadFile(dir.Path("b?.tif"));
    EXPECT_EQ(Mirrored(strips[0]), afterA.substr(a.strips[0], 50));
    EXPECT_EQ(Mirrored(strips[1]), afterA.substr(a.strips[1], 60));
    EXPECT_EQ(Page(1, 2), PageField(afterA, a.dirs[1]));
    EXPECT_EQ(Mirrored(strips[2]), afterB.substr(b.strips[0], 70));
    EXPECT_EQ("hello\n", ReadFile(dir.Path("text.tif")));
  }
}

// A page of several FillOrder entries of both values, as a careless
// writer may leave it: the first is the one libtiff reads, and the run
// too.
PageLayout TwoFillOrders(std::uint32_t first, std::uint32_t second, const std::string& strip) {
  PageLayout page = FaxPage(first, strip);
  page.entries.insert(page.entries.begin() + 3, Entry{266, 3, 1, second});
  return page;
}

// -f sets an absolute FillOrder: pages already there are not touched, the
// others are mirrored and set; a second run with the same -f changes
// nothing, which finishes a run that was cut short; and -f lsb2msb, then
// -f msb2lsb, gives a file whose pages were all at 1 back.
TEST(StripflipCli, AbsoluteFillOrder) {
  const std::vector<std::string> strips = {Pattern(50, 1), Pattern(60, 2), Pattern(70, 3),
                                           Pattern(80, 4), Pattern(90, 5)};
  // Mixed, as a run stopped half way leaves a file, and with a page of
  // FillOrder 7, which no mode touches.
  const BuiltTiff mixed = BuildTiff({FaxPage(2, strips[0]), FaxPage(1, strips[1]),
                                     FaxPage(7, strips[2]), TwoFillOrders(2, 1, strips[3])});
  const BuiltTiff ones = BuildTiff({FaxPage(1, strips[0]), FaxPage(1, strips[4])});
  ScratchDir dir;
  const std::string m = dir.Path("mixed.tif"), o = dir.Path("ones.tif");
  struct Case {
    const char* option;
    std::uint32_t target;
  };
  for (const Case& c : {Case{"lsb2msb", 2}, Case{"msb2lsb", 1}}) {
    SCOPED_TRACE(c.option);
    WriteFile(m, mixed.bytes);
    const RunResult first = Stripflip({"-f", c.option, m});
    EXPECT_EQ(2, first.status);  // the page of FillOrder 7
    const std::string after = ReadFile(m);
    std::vector<std::string> lines = {kBanner, "processing file " + m};
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      // The first of a page's FillOrder entries is the one it is read by.
      const std::uint32_t fill = p == 0 ? 2 : p == 1 ? 1 : p == 2 ? 7 : 2;
      const std::string& strip = strips[p];
      lines.push_back(DirLines(fill, mixed.strips[p], strip.size())[0]);
      const bool converts = fill != 7 && fill != c.target;
      if (fill == 7)
        lines.push_back("Warning: unsupported FillOrder 7");
      else if (converts)
        lines.push_back(DirLines(fill, mixed.strips[p], strip.size())[1]);
      else
        lines.push_back("FillOrder already " + std::to_string(c.target));
      EXPECT_EQ(converts ? Mirrored(strip) : strip, after.substr(mixed.strips[p], strip.size()));
      const std::size_t field = ValueFieldOf(after, mixed.dirs[p], 266);
      // The last page's later entry, which no reader goes by, stays.
      EXPECT_EQ(fill == 7 ? 7 : c.target, GetU32(after, field));
      if (p == 3) {
        EXPECT_EQ(1u, GetU32(after, field + 12));
      }
      EXPECT_EQ(Page(static_cast<std::uint16_t>(p), 4), PageField(after, mixed.dirs[p]));
    }
    lines.push_back("4 pages - setting PageNumber tags");
    EXPECT_EQ(Lines(lines), first.out);
    EXPECT_EQ("stripflip: " + m + ": page 3: unsupported FillOrder 7\n", first.err);

    const RunResult second = Stripflip({"-f", c.option, m});
    EXPECT_EQ(2, second.status);
    EXPECT_EQ(after, ReadFile(m));
    EXPECT_EQ(std::string::npos, second.out.find("Reverting")) << second.out;
  }

  WriteFile(o, ones.bytes);
  EXPECT_EQ(0, Stripflip({"-f", "lsb2msb", o}).status);
  EXPECT_EQ(Mirrored(strips[4]), ReadFile(o).substr(ones.strips[1], 90));
  EXPECT_EQ(0, Stripflip({"-f", "msb2lsb", o}).status);
  std::string expected = ones.bytes;
  for (std::uint16_t p = 0; p < 2; ++p)
    expected.replace(ValueFieldOf(expected, ones.dirs[p], 297), 4, Page(p, 2));
  EXPECT_EQ(expected, ReadFile(o));
}

// A dry run says for each page what a run would do, in one line, and
// leaves the file as it was, to the modification time; it takes no lock,
// so it looks at a file that another run holds.
TEST(StripflipCli, DryRunChangesNothing) {
  ScratchDir dir;
  const std::string path = dir.Path("fax.tif");
  PageLayout numbered = FaxPage(7, Pattern(50, 3), 0x00040002u);  // PageNumber 2/4 already
  BuiltTiff t =
      BuildTiff({FaxPage(1, Pattern(50, 1)), ArrayPage(2, 2), numbered, FaxPage(1, Pattern(50, 4))},
                Order::kDirectoriesFirst);
  PutU32(&t.bytes, ValueFieldOf(t.bytes, t.dirs[3], 279), 5000);  // past the end
  WriteFile(path, t.bytes);
  const std::string at[] = {std::to_string(t.strips[0]), std::to_string(t.strips[1]),
                            std::to_string(t.strips[2]), std::to_string(t.strips[3])};
  // Its data, read, tells no order: the strips hold no fax rows.
  const std::string unclear = " data unclear (it decodes neither way) - ";
  const std::string page[] = {
      "FillOrder 1 StripOffsets " + at[0] + " StripByteCounts 50 PageNumber 5/9" + unclear,
      "FillOrder 2 StripOffsets " + at[1] + " StripByteCounts 240 in 3 strips PageNumber 5/9" +
          unclear,
      "FillOrder 7 StripOffsets " + at[2] +
          " StripByteCounts 50 PageNumber 2/4 - Warning: unsupported FillOrder 7",
      "FillOrder 1 StripOffsets " + at[3] +
          " StripByteCounts 5000 PageNumber 5/9 - Warning: strip runs past the end of the file"
          " - would set PageNumber 3/4"};
  struct Case {
    std::vector<std::string> options;
    std::string first, second;  // what follows the first two pages' state
  };
  const Case cases[] = {
      {{"-n"},
       "would mirror and set FillOrder 2 - would set PageNumber 0/4",
       "would mirror and set FillOrder 1 - would set PageNumber 1/4"},
      {{"--dry-run", "-f", "lsb2msb"},
       "would mirror and set FillOrder 2 - would set PageNumber 0/4",
       "FillOrder already 2 - would set PageNumber 1/4"},
      {{"-f", "msb2lsb", "-n"},
       "FillOrder already 1 - would set PageNumber 0/4",
       "would mirror and set FillOrder 1 - would set PageNumber 1/4"},
  };
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), past, 0));
  FlockHolder held(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> params = c.options;
    params.push_back(path);
    const RunResult r = Stripflip(params);
    EXPECT_EQ(
        Lines({kBanner, "processing file " + path, page[0] + c.first, page[1] + c.second, page[2],
               page[3], "2 pages checked by their data - FillOrder disagrees on 0, unclear on 2",
               "4 pages - nothing changed (dry run)"}),
        r.out);
    EXPECT_EQ("stripflip: " + path + ": page 3: unsupported FillOrder 7\nstripflip: " + path +
                  ": page 4: strip runs past the end of the file\n",
              r.err);
    EXPECT_EQ(2, r.status);  // as the run would end
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(past[1].tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(t.bytes, ReadFile(path));
  }
  // The run that would change it waits for the lock.
  EXPECT_EQ("stripflip: " + path + ": held by another process\n", Stripflip({path}).err);
}

// A dry run is run over many files to look: a file it cannot take is named
// on its console line too, as "could not open file" names its own.
TEST(StripflipCli, DryRunNamesTheFilesItRefuses) {
  ScratchDir dir;
  const std::string notes = dir.Path("notes.txt"), big = dir.Path("big.tif");
  const std::string missing = dir.Path("missing.tif");
  WriteFile(notes, "hello\n");
  WriteFile(big, std::string("II\x2B\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16));
  const RunResult r = Stripflip({"-n", notes, missing, big});
  EXPECT_EQ(Lines({kBanner, "no tiff file " + notes, "could not open file " + missing,
                   "no tiff file " + big}),
            r.out);
  EXPECT_EQ("stripflip: " + notes + ": not a TIFF file\nstripflip: cannot open " + missing +
                ": No such file or directory\nstripflip: " + big +
                ": a BigTIFF file, which stripflip does not handle\n",
            r.err);
  EXPECT_EQ(1, r.status);
}

// A stop signal during a dry run ends it between two pages, saying how
// far it looked: here while the survey reads the first page's arrays,
// before the first page's line.
TEST(StripflipCli, SignalStopsADryRun) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  const std::string path = dir.Path("fax.tif");
  PageLayout arrays = FaxPage(1, "");
  arrays.strips = {Pattern(100, 1), Pattern(60, 2), Pattern(80, 3)};
  const BuiltTiff t = BuildTiff({arrays, FaxPage(1, Pattern(2000, 4))}, Order::kDirectoriesFirst);
  WriteFile(path, t.bytes);
  RunOptions options;
  // Reads: the header, the first link, two directories, then the first
  // page's strip arrays.
  options.env = ShimEnv(FAULTSHIM, "read", 5, true);
  options.whenStopped = [](int pid) { kill(pid, SIGTERM); };
  const RunResult r = RunWith({STRIPFLIP, "-n", path}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(Lines({kBanner, "processing file " + path,
                   "Warning: stopped by a signal after 0 pages looked at"}),
            r.out);
  EXPECT_EQ("stripflip: " + path + ": stopped by a signal after 0 pages looked at\n", r.err);
  EXPECT_EQ(t.bytes, ReadFile(path));
}

// The same files in both byte orders: the run on the big-endian one does
// what the run on the little-endian one does, each value in the file's
// own order, and a second run gives it back.
TEST(StripflipCli, BothByteOrders) {
  PageLayout twoShorts = FaxPage(1, "");  // both strips' values in the entry itself
  twoShorts.strips = {Pattern(30, 1), Pattern(40, 2)};
  twoShorts.arrayType = 3;
  PageLayout shortArrays = ArrayPage(2, 3);  // three SHORTs: an array in the file
  shortArrays.arrayType = 3;
  const std::vector<PageLayout> pages = {FaxPage(1, Pattern(100, 5)), twoShorts, shortArrays,
                                         ArrayPage(1, 7), FaxPage(2, Pattern(60, 9))};
  const BuiltTiff t = BuildTiff(pages);
  const std::string big = BigEndian(t.bytes, t.dirs);
  ASSERT_EQ("MM", big.substr(0, 2));
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-f", "lsb2msb"}, {"-f", "msb2lsb"}}) {
    SCOPED_TRACE(options.empty() ? "toggle" : options[1]);
    ScratchDir little, bigDir;
    WriteFile(little.Path("fax.tif"), t.bytes);
    WriteFile(bigDir.Path("fax.tif"), big);
    std::vector<std::string> argv = {STRIPFLIP};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("fax.tif");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const RunResult l = RunProgram(argv, "", little.dir());
      const RunResult b = RunProgram(argv, "", bigDir.dir());
      EXPECT_EQ(0, b.status);
      EXPECT_EQ(l.out, b.out);
      EXPECT_EQ(BigEndian(ReadFile(little.Path("fax.tif")), t.dirs),
                ReadFile(bigDir.Path("fax.tif")));
    }
  }
  // Toggled twice, the big-endian file is back, but for its page numbers.
  ScratchDir dir;
  WriteFile(dir.Path("fax.tif"), big);
  Stripflip({dir.Path("fax.tif")});
  Stripflip({dir.Path("fax.tif")});
  std::string numbered = t.bytes;
  for (std::uint16_t p = 0; p < pages.size(); ++p)
    numbered.replace(ValueFieldOf(numbered, t.dirs[p], 297), 4, Page(p, 5));
  EXPECT_EQ(BigEndian(numbered, t.dirs), ReadFile(dir.Path("fax.tif")));
}

// A stop signal during one file of a batch: that file gets as far as one
// signal lets a file get, and the files after it are not opened; each is
// named on standard error.
TEST(StripflipCli, SignalStopsTheBatchAfterTheFileInProgress) {
  if (!HaveShim()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  const std::string converted = "stopped by a signal after 1 pages converted and numbered";
  struct Case {
    const char* name;
    int write;            // the write on the files that the signal comes before
    std::string stopped;  // the file whose run it stops, if any
    std::vector<std::string> notReached;
  };
  // Writes on each file: a window a page.
  const Case cases[] = {
      {"in a.tif's first page", 1, "a.tif", {"b.tif", "c.tif"}},
      {"in a.tif's last page", 2, "", {"b.tif", "c.tif"}},
      {"in b.tif's first page", 3, "b.tif", {"c.tif"}},
  };
  const BuiltTiff t = BuildTiff({FaxPage(1, Pattern(150000, 1)), FaxPage(1, Pattern(150000, 2))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) WriteFile(dir.Path(name), t.bytes);
    RunOptions options;
    options.cwd = dir.dir();
    options.env = ShimEnv(FAULTSHIM, "write", c.write, true);
    options.whenStopped = [](int pid) { kill(pid, SIGINT); };
    const RunResult r = RunWith({STRIPFLIP, "a.tif", "b.tif", "c.tif"}, options);
    EXPECT_EQ(1, r.status);
    std::string tail = c.stopped.empty() ? "2 pages - setting PageNumber tags\r\n"
                                         : "Warning: " + converted + "\r\n";
    std::string err = c.stopped.empty() ? "" : "stripflip: " + c.stopped + ": " + converted + "\n";
    tail += "Warning: stopped by a signal - " + std::to_string(c.notReached.size()) +
            (c.notReached.size() == 1 ? " file" : " files") + " not reached\r\n";
    for (const std::string& name : c.notReached) {
      err += "stripflip: " + name + ": not reached - stopped by a signal\n";
      EXPECT_EQ(std::string::npos, r.out.find(name));
      EXPECT_EQ(t.bytes, ReadFile(dir.Path(name)));
    }
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    EXPECT_EQ(err, r.err);
  }
}

}  // namespace
