#include "markglean/scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "markglean/scanner_jobs.h"
#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

struct Scan {
  std::string ps;    // the PostScript copy
  std::string text;  // the text file after its first line
  std::string console;
  std::int64_t pages = 0;
  std::int64_t kept = 0;  // marked literals left in the copy
  bool open = false;      // a marked region open at the end
};

const std::string kFirstLine = "Pages:        \r\n";

// How the input reaches the scanner: byte by byte through Feed, as one
// block, in blocks of 1 to 128 bytes of varying size chosen by a seed, or
// in two blocks split at the byte `seed`, through ScanBlock. A pause, as
// the driver makes at a short read, writes what is final after each block.
enum class Feed { kBytes, kOneBlock, kBlocks, kSplit, kPausing };

Scan ScanAll(const std::string& input, Feed feed = Feed::kBytes, unsigned seed = 1,
             cpu::Vectors vectors = cpu::Vectors::kNone) {
  ScratchDir dir;
  const std::string path = dir.Path("out.ps");
  int fd = -1;
  EXPECT_EQ(0, sys::Open(path.c_str(), O_WRONLY | O_CREAT, 0666, &fd));
  Scan s;
  auto copy = std::make_unique<Copy>(fd, path);
  auto text = std::make_unique<TextFile>();
  {
    ConsoleCapture console;
    Reporter reporter("markglean");
    Scanner scanner(copy.get(), text.get(), &reporter, vectors);
    EXPECT_EQ(vectors, scanner.vectors());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    if (feed == Feed::kBytes) {
      for (std::size_t i = 0; i < input.size(); ++i) EXPECT_TRUE(scanner.Feed(bytes[i]));
    } else if (feed == Feed::kOneBlock) {
      EXPECT_TRUE(scanner.ScanBlock(bytes, input.size()));
    } else if (feed == Feed::kSplit) {
      EXPECT_TRUE(scanner.ScanBlock(bytes, seed));
      EXPECT_TRUE(scanner.ScanBlock(bytes + seed, input.size() - seed));
    } else {
      for (std::size_t i = 0; i < input.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 128, input.size() - i);
        EXPECT_TRUE(scanner.ScanBlock(bytes + i, n));
        if (feed == Feed::kPausing) {
          EXPECT_TRUE(scanner.WriteFinal());
        }
        i += n;
      }
    }
    EXPECT_TRUE(copy->Settle());
    EXPECT_TRUE(copy->Write());
    s.console = console.Text();
    s.pages = scanner.pages();
    s.kept = scanner.kept();
    s.open = scanner.extracting();
  }
  EXPECT_EQ(0, sys::Close(fd));
  s.ps = ReadFile(path);
  const std::string all(reinterpret_cast<const char*>(text->bytes().data()), text->bytes().size());
  EXPECT_EQ(kFirstLine, all.substr(0, 16));
  s.text = all.substr(16);
  return s;
}

void ExpectSame(const Scan& expected, const Scan& actual, const char* how) {
  EXPECT_EQ(expected.ps, actual.ps) << how;
  EXPECT_EQ(expected.text, actual.text) << how;
  EXPECT_EQ(expected.console, actual.console) << how;
  EXPECT_EQ(expected.pages, actual.pages) << how;
  EXPECT_EQ(expected.kept, actual.kept) << how;
  EXPECT_EQ(expected.open, actual.open) << how;
}

// The vectors ScanBlock can use here: the plain loop, and each wider kind
// that this processor and this build have, whatever the tools are capped at.
std::vector<cpu::Vectors> EveryVectors() {
  std::vector<cpu::Vectors> every;
  for (cpu::Vectors v : {cpu::Vectors::kNone, cpu::Vectors::kSse2, cpu::Vectors::kAvx2}) {
    // A scanner that uses what it is asked for has a path for it.
    if (v <= cpu::Found() && Scanner(nullptr, nullptr, nullptr, v).vectors() == v)
      every.push_back(v);
  }
  return every;
}

const char* NameOf(cpu::Vectors vectors) {
  switch (vectors) {
    case cpu::Vectors::kNone:
      return "plain";
    case cpu::Vectors::kSse2:
      return "SSE2";
    case cpu::Vectors::kSsse3:
      return "SSSE3";
    case cpu::Vectors::kAvx2:
      return "AVX2";
  }
  return "?";
}

// Scans the input every way there is, byte by byte and in blocks with
// each kind of vectors, and returns what all of them gave.
Scan ScanEveryWay(const std::string& input) {
  const Scan bytewise = ScanAll(input);
  for (cpu::Vectors v : EveryVectors()) {
    SCOPED_TRACE(NameOf(v));
    ExpectSame(bytewise, ScanAll(input, Feed::kOneBlock, 1, v), "as one block");
    for (unsigned seed : {1u, 2u, 3u}) {
      ExpectSame(bytewise, ScanAll(input, Feed::kBlocks, seed, v), "in blocks");
      ExpectSame(bytewise, ScanAll(input, Feed::kPausing, seed, v), "in blocks, pausing");
    }
  }
  return bytewise;
}

// The same, with the input split in two at every byte: a literal, an
// escape, a continuation, a keyword or a token that begins data cut
// anywhere.
Scan ScanSplitEverywhere(const std::string& input) {
  const Scan bytewise = ScanEveryWay(input);
  for (cpu::Vectors v : EveryVectors()) {
    SCOPED_TRACE(NameOf(v));
    for (unsigned at = 0; at <= input.size(); ++at)
      ExpectSame(bytewise, ScanAll(input, Feed::kSplit, at, v),
                 ("split at " + std::to_string(at)).c_str());
  }
  return bytewise;
}

const std::string kOn = "(<MARKGLEAN>)";
const std::string kOff = "(</MARKGLEAN>)";
const std::string kStartLine = "<MARKGLEAN>\r\n";
const std::string kEndLine = "</MARKGLEAN>\r\n";

// An input and what the copy, the text file and the console get of it.
struct Case {
  std::string input, ps, text, console;
  std::int64_t kept = 0;
};

void ExpectCases(const std::vector<Case>& cases, bool everywhere = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    const Scan s = everywhere ? ScanSplitEverywhere(c.input) : ScanEveryWay(c.input);
    EXPECT_EQ(c.ps, s.ps);
    EXPECT_EQ(c.text, s.text);
    EXPECT_EQ(c.console, s.console);
    EXPECT_EQ(c.kept, s.kept);
  }
}

TEST(Scanner, LiteralsKeywordsAndEscapes) {
  ExpectCases({
      {"", "", "", ""},
      {"(Hello) show", "(Hello) show", "", ""},
      {kOn + " show (Hello) show " + kOff + " show\n", "() show () show () show\n", "Hello",
       kStartLine + kEndLine},
      {kOn + "(Hello)(world)", "()()()", "Hello world", kStartLine},
      {kOn + "(Hello )(world)", "()()()", "Hello world", kStartLine},
      {kOn + "(Hello)(<NEWLINE>)(world)", "()()()()", "Hello\r\nworld", kStartLine},
      {"(<NEWLINE>) show", "(<NEWLINE>) show", "\r\n", ""},
      {"(<MARKGLEAN> and more)(a)", "()()", " and more a", kStartLine},
      {"( <MARKGLEAN>)(a)", "( <MARKGLEAN>)(a)", "", ""},
      {"(<markglean>)(a)", "(<markglean>)(a)", "", ""},
      {kOn + "(a\\)b)", "()()", "a)b", kStartLine},
      {kOn + "(\\101\\015\\777)", "()()", "A\r\xFF", kStartLine},
      {kOn + "(\xE9)(x)", "()()()", "\xE9 x", kStartLine},
      {kOff + "(a)", "()(a)", "", kEndLine},
      {kOn + kOn + "(a)", "()()()", "a", kStartLine + kStartLine},
      {"a)b\\) c", "a)b\\) c", "", ""},
      {"% (not a literal\n(a)", "% (not a literal\n(a)", "", ""},
      {"(% not a comment)", "(% not a comment)", "", ""},
      {kOn + "(a)(b", "()()(b", "a", kStartLine},
      {"(<MARKGLEAN>", "(<MARKGLEAN>", "", ""},
      {"<48656C6C6F> show", "<48656C6C6F> show", "", ""},
  });
}

// PostScript counts the parentheses in a literal: one ends where the level
// that opened it closes.
TEST(Scanner, NestedParentheses) {
  ExpectCases(
      {
          {kOn + "(a (b) c)", "()()", "a (b) c", kStartLine},
          {kOn + "(a ((b)) \\( c) d", "()() d", "a ((b)) ( c", kStartLine},
          {"(x (y) z) show", "(x (y) z) show", "", ""},
          {"(Call (555) 0100) show " + kOn + "(To:)", "(Call (555) 0100) show ()()",
           "To:", kStartLine},
          {kOn + "(a (b)", "()(a (b)", "", kStartLine},  // still open at the end
      },
      true);
}

// Every escape, and where a literal ends after one.
TEST(Scanner, Escapes) {
  ExpectCases(
      {
          {kOn + "(end\\12)(bell\\7)(eight\\8) show", "()()()() show", "end\nbell\aeight8",
           kStartLine},
          {kOn + "(\\n\\r\\t\\b\\f)", "()()", "\n\r\t\b\f", kStartLine},
          {kOn + "(\\12x\\128\\400)", "()()", std::string("\nx\n8\0", 5), kStartLine},
          {kOn + "(Room 30\\\n1)(Spring\\\r\nfield)", "()()()", "Room 301 Springfield", kStartLine},
          {kOn + "(a\\\\)(b)", "()()()", "a\\ b", kStartLine},
      },
      true);
}

// Keywords are read in the decoded text, and what follows them in the
// same literal is never lost.
TEST(Scanner, KeywordsAndTheTextAfterThem) {
  ExpectCases(
      {
          {"(\\<MARKGLEAN\\>)(a)", "()()", "a", kStartLine},
          {"(<MARK\\\nGLEAN>)(a)", "()()", "a", kStartLine},
          {"(\\074MARKGLEAN>)(a)", "()()", "a", kStartLine},
          {"(<MARKGLEAN>To: Jane)(Roe)", "()()", "To: Jane Roe", kStartLine},
          {kOn + "(a)(<MARKGLEAN>b)", "()()()", "a b", kStartLine + kStartLine},
          {kOn + "(a)(<NEWLINE>b)(c)", "()()()()", "a\r\nb c", kStartLine},
          {kOn + "(a)(<NEWLINE>)(c)", "()()()()", "a\r\nc", kStartLine},
          {"(<NEWLINE>b)", "(<NEWLINE>b)", "\r\n", ""},  // outside a region: stays whole
          {kOn + "(a)(</MARKGLEAN>b)(c)", "()()()(c)", "a b", kStartLine + kEndLine},
          {"(</MARKGLEAN>b)", "(</MARKGLEAN>b)", "", kEndLine},
          {kOff, "()", "", kEndLine},
          {"(<MARKGLEAN>\\\n)(a)", "()()", "a", kStartLine},  // nothing after it
          {"(<MARKGLEAN )(a)", "(<MARKGLEAN )(a)", "", ""},
      },
      true);
}

// Data that the job reads from itself, and ASCII85 strings, are copied
// unexamined: a "(" or "%" in them begins nothing.
TEST(Scanner, InlineData) {
  const std::string after = kOn + "(a)" + kOff;
  const std::string afterCopy = "()()()";
  struct Row {
    std::string data;
    bool unexamined;  // false: the data is scanned as PostScript
  };
  const Row rows[] = {
      {"currentfile /ASCII85Decode filter\n(<~>~>", true},
      {"/DataSource currentfile\n    /ASCII85Decode filter\n>>\npdfIm\n(%~~>", true},
      {"currentfile/ASCII85Decode filter def (~>", true},
      {"x [currentfile /ASCII85Decode filter] (~>", true},
      {"currentfile /ASCIIHexDecode filter 41(42>", true},
      {"<~(%\\~>", true},
      {"{ <~(%~> }", true},
      {"%%BeginData: 3\n(%(", true},
      {"%%BeginData: 3\r\n(%(", true},
      {"%%BeginData:  3  Binary  Bytes\r(%(", true},
      {"%%BeginData: 2 Hex Lines\n(\r\n%\n", true},
      {"%%BeginData: 2 ASCII Lines\r(\r%\r", true},
      {"%%BeginBinary: 3\n(%(", true},
      // currentfile is seen across at most 52 bytes of white space.
      {"x currentfile" + std::string(52, ' ') + "/ASCII85Decode filter (~>", true},
      {"x currentfile" + std::string(53, ' ') + "/ASCII85Decode filter ", false},
      {"{ currentfile /ASCII85Decode filter } pop ", false},
      {"/ReadData { { currentfile /ASCII85Decode filter } } def ", false},
      {"/currentfile /ASCII85Decode filter ", false},
      {"xcurrentfile /ASCII85Decode filter ", false},
      {"str /ASCII85Decode filter ", false},
      {"currentfile /ASCII85Decode /filter ", false},
      {"currentfile /ASCII85Decoder filter ", false},
      {"currentfile /LZWDecode filter ", false},
      {"currentfile % no data\n/ASCII85Decode filter ", false},
      {"<< /A 1 >> ", false},
      {"<41> ", false},
      {"%%BeginData:\n", false},
      {"%%BeginData: x 3\n", false},
      {"%%BeginData: 0\n", false},
      {"%%BeginBinary 3\n", false},
  };
  std::vector<Case> cases;
  for (const Row& r : rows) {
    if (r.unexamined)
      cases.push_back({kOn + r.data + after, "()" + r.data + afterCopy, "a",
                       kStartLine + kStartLine + kEndLine});
    else
      cases.push_back({r.data + after, r.data + afterCopy, "a", kStartLine + kEndLine});
  }
  ExpectCases(cases, true);
}

// Data that runs to the end of the job, announced or not ended.
TEST(Scanner, DataToTheEnd) {
  ExpectCases({
      {"%%BeginData: 100\n(<MARKGLEAN>)(a)", "%%BeginData: 100\n(<MARKGLEAN>)(a)", "", ""},
      {"<~(<MARKGLEAN>)(a)~", "<~(<MARKGLEAN>)(a)~", "", ""},
      {"%%BeginData: 99999999999999999999999\n(<MARKGLEAN>)",
       "%%BeginData: 99999999999999999999999\n(<MARKGLEAN>)", "", ""},
  });
}

// The jobs of scanner_jobs.h, each with one marked region.
std::string Emptied(std::string_view job) {
  std::string copy(job);
  for (const std::string literal :
       {"(<MARKGLEAN>)", "(To: Jane Roe \\(Accounts\\))", "(</MARKGLEAN>)"}) {
    for (std::size_t at; (at = copy.find(literal)) != std::string::npos;)
      copy.replace(at, literal.size(), "()");
  }
  return copy;
}

TEST(Scanner, PrintJobs) {
  using namespace scanner_jobs;
  struct Job {
    const char* name;
    std::string_view input, text;
    std::string copy;
  };
  const Job jobs[] = {
      {"A85PdftopsBefore", kA85PdftopsBefore, kA85PdftopsBeforeText, Emptied(kA85PdftopsBefore)},
      {"A85CairoBefore", kA85CairoBefore, kA85CairoBeforeText, Emptied(kA85CairoBefore)},
      {"A85PdftopsInside", kA85PdftopsInside, kA85PdftopsInsideText, Emptied(kA85PdftopsInside)},
      {"A85CairoInside", kA85CairoInside, kA85CairoInsideText, Emptied(kA85CairoInside)},
      {"ContinuedPdftops", kContinuedPdftops, kContinuedPdftopsText,
       std::string(kContinuedPdftopsCopy)},
      {"ContinuedCairo", kContinuedCairo, kContinuedCairoText, std::string(kContinuedCairoCopy)},
      {"ContinuedGroff", kContinuedGroff, kContinuedGroffText, std::string(kContinuedGroffCopy)},
      {"ContinuedCairoEdges", kContinuedCairoEdges, kContinuedCairoEdgesText,
       std::string(kContinuedCairoEdgesCopy)},
      {"KeywordSplitGroff", kKeywordSplitGroff, kKeywordSplitGroffText,
       std::string(kKeywordSplitGroffCopy)},
      {"TextAfterKeywordEnscript", kTextAfterKeywordEnscript, kTextAfterKeywordEnscriptText,
       std::string(kTextAfterKeywordEnscriptCopy)},
      {"Octal", kOctal, kOctalText, std::string(kOctalCopy)},
      {"NamedEscapes", kNamedEscapes, kNamedEscapesText, std::string(kNamedEscapesCopy)},
      {"Nesting", kNesting, kNestingText, std::string(kNestingCopy)},
      {"ContinuedCrCrlf", kContinuedCrCrlf, kContinuedCrCrlfText,
       std::string(kContinuedCrCrlfCopy)},
      {"Asciihex", kAsciihex, kAsciihexText, std::string(kAsciihexCopy)},
      {"Procedure", kProcedure, kProcedureText, std::string(kProcedureCopy)},
      {"BegindataBinaryBytes", kBegindataBinaryBytes, kBegindataBinaryBytesText,
       std::string(kBegindataBinaryBytesCopy)},
      {"BegindataHexLines", kBegindataHexLines, kBegindataHexLinesText,
       std::string(kBegindataHexLinesCopy)},
      {"BegindataCountOnly", kBegindataCountOnly, kBegindataCountOnlyText,
       std::string(kBegindataCountOnlyCopy)},
      {"Beginbinary", kBeginbinary, kBeginbinaryText, std::string(kBeginbinaryCopy)},
  };
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.name);
    const Scan s = ScanEveryWay(std::string(j.input));
    EXPECT_EQ(j.copy, s.ps);
    EXPECT_EQ(j.text, s.text);
    EXPECT_EQ(kStartLine + kEndLine, s.console);
    EXPECT_EQ(0, s.kept);
    EXPECT_FALSE(s.open);
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// A literal longer than a piece reaches the copy unchanged and never the
// text file, and counts as kept when marked; a keyword at its beginning
// still acts.
TEST(Scanner, LiteralLongerThanAPiece) {
  const std::string body(9000, 'a');
  ExpectCases({
      {kOn + "(" + body + ")(b)", "()(" + body + ")()", "b", kStartLine, 1},
      {"(<MARKGLEAN>" + body + ")(b)", "(<MARKGLEAN>" + body + ")()", "b", kStartLine, 1},
      {kOn + "(</MARKGLEAN>" + body + ")(b)", "()(</MARKGLEAN>" + body + ")(b)", "",
       kStartLine + kEndLine, 1},
      {"(</MARKGLEAN>" + body + ")", "(</MARKGLEAN>" + body + ")", "", kEndLine},
      {"(<NEWLINE>" + body + ")", "(<NEWLINE>" + body + ")", "\r\n", ""},
      {kOn + "(<NEWLINE>" + body + ")", "()(<NEWLINE>" + body + ")", "", kStartLine, 1},
      {"(" + body + ")(b)", "(" + body + ")(b)", "", ""},
      // The escape and the level carry across the cut: \) and the inner
      // pair do not end it.
      {kOn + "(" + std::string(8189, 'a') + "\\)" + body + ")(b)",
       "()(" + std::string(8189, 'a') + "\\)" + body + ")()", "b", kStartLine, 1},
      {kOn + "(" + std::string(8190, 'a') + "(x)" + body + ")(b)",
       "()(" + std::string(8190, 'a') + "(x)" + body + ")()", "b", kStartLine, 1},
      // 8192 bytes with its parentheses: whole in a piece, but too long
      // for what is left of the text file.
      {kOn + "(" + std::string(8190, 'c') + ")", "()(" + std::string(8190, 'c') + ")", "",
       kStartLine, 1},
      // The same, its escapes decoded to what fits.
      {kOn + "(" + Repeat("\\101", 2000) + ")", "()()", std::string(2000, 'A'), kStartLine},
      // An escape that arrives when the piece has room for one byte only.
      {" (" + std::string(8190, 'a') + "\\q)", " (" + std::string(8190, 'a') + "\\q)", "", ""},
  });
}

// Once the text file is full, marked literals whose text does not fit
// stay in the copy unchanged, with no space added for them; shorter ones
// still go in.
TEST(Scanner, MarkedTextThatDoesNotFitStaysInTheCopy) {
  std::string input = kOn;
  for (int i = 0; i < 1000; ++i) input += "(abcdefghi)";
  input += "(last)(<NEWLINE>x)(\\101)(</MARKGLEAN>end)";
  const Scan s = ScanEveryWay(input);
  // 16 + 9 + 816 * 10 = 8185 bytes: 817 literals fit, 183 do not.
  std::string text = "abcdefghi";
  for (int i = 0; i < 816; ++i) text += " abcdefghi";
  // Two bytes are left after "last": " A" fits, judged decoded.
  EXPECT_EQ(text + " last A", s.text);
  std::string ps = "()";
  for (int i = 0; i < 817; ++i) ps += "()";
  for (int i = 0; i < 183; ++i) ps += "(abcdefghi)";
  EXPECT_EQ(ps + "()(<NEWLINE>x)()(</MARKGLEAN>end)", s.ps);
  EXPECT_EQ(185, s.kept);
  EXPECT_FALSE(s.open);
}

// Page comments, and a comment longer than a piece, which is tested on
// its own beginning, never on a later part that happens to start like a
// page comment.
TEST(Scanner, PageComments) {
  struct PageCase {
    std::string input;
    std::int64_t pages;
  };
  const PageCase cases[] = {
      {"%%Page: 1 1\n", 1},
      {"%%Page: 1 1\r", 1},
      {"%%Page: 1 1\r\n%%Page: 2 2\r\n", 2},
      {"showpage %%Page: 2 2\n", 1},
      {"%%Pages: 3\n", 0},
      {"%%PageTrailer\n", 0},
      {"%%page: 1 1\n", 0},
      {"% %Page: 1 1\n", 0},
      {"%%%Page: 1 1\n", 0},
      {"(%%Page: 1 1)\n", 0},
      {"%%Page: 1 1", 0},  // never ended
      {"%%Page: 1 1 " + std::string(9000, 'x') + "\n", 1},
      {"%" + std::string(8191, 'x') + "%%Page: 1 1\n", 0},
      {"%" + std::string(8190, 'x') + "\n%%Page: 1 1\n", 1},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    const Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.pages, s.pages);
    EXPECT_EQ(c.input, s.ps);
  }
}

// Blocks give what single bytes give, on inputs rich in the bytes that
// change state, and across full pieces.
TEST(ScanBlock, SameAsFeedOnEveryByte) {
  std::vector<std::string> inputs = {
      kOn + "(a\\)b\\12)c\\101d)(e)%%Page: 1\r\n" + kOff,
      "(<NEWLINE>" + std::string(9000, 'n') + ")%" + std::string(9000, 'c') + "\n",
      kOn + "(" + std::string(20000, 'x') + ")(y)",
  };
  const std::string alphabet = "()\\%\r\n0129ab <>MARKGLEAN/{}~";
  const std::vector<std::string> words = {kOn,
                                          kOff,
                                          "(<NEWLINE>",
                                          "currentfile ",
                                          "/ASCII85Decode ",
                                          "/ASCIIHexDecode ",
                                          "filter ",
                                          "<~",
                                          "~>",
                                          "%%BeginData: 9 Hex Lines\n",
                                          "%%BeginBinary: 20\r\n",
                                          "%%Page: 1\n",
                                          "\\\r\n"};
  unsigned x = 7;
  for (int k = 0; k < 50; ++k) {
    std::string random = k % 2 ? kOn : "";
    for (int i = 0; i < 3000; ++i) {
      x = x * 1103515245u + 12345u;
      if ((x >> 8) % 8 == 0) {
        random += words[(x >> 16) % words.size()];
      } else {
        random += alphabet[(x >> 16) % alphabet.size()];
      }
    }
    inputs.push_back(random);
  }
  // Several blocks of the copy's writes: literals of every length with
  // an escape at their end, and stretches between them of every length,
  // so that escapes, ends, starts and writes fall at every offset of the
  // sixteen and sixty-four bytes taken at once; and marked regions among
  // them, whose emptied literals move what follows.
  std::string big;
  for (int i = 0; big.size() < 4 * Copy::kWriteSize; ++i) {
    big += "(" + std::string(i % 131, 'x') + "\\)) s" + std::string(i % 37, ' ') + "\n";
    if (i % 97 == 0) big += kOn + "(marked " + std::to_string(i) + ")" + kOff + " s\n";
  }
  inputs.push_back(big);
  for (const std::string& input : inputs) ScanEveryWay(input);
}

// Each byte value at each offset of the sixty-four bytes taken at once,
// outside and in a literal: the bytes that change the state are found
// wherever they stand, and the others change nothing. The literals are
// marked, so that one whose end was missed shows in the text file or in
// the count of those kept.
TEST(ScanBlock, EveryByteAtEveryOffset) {
  std::string input = kOn;
  for (int c = 0; c < 256; ++c) {
    for (int at = 0; at < 64; ++at) {
      const std::string byte(1, static_cast<char>(c));
      input += std::string(at, 'x') + byte + " (" + std::string(at, 'y') + byte + "z) s\n";
    }
  }
  ScanEveryWay(input);
}

// The scanner takes the vectors it is asked for where the build has a
// path for them, and the widest it has below them otherwise.
TEST(Scanner, VectorsAskedForOrTheWidestBelow) {
  using cpu::Vectors;
  const Vectors built =
#if MARKGLEAN_AVX2_SCAN
      Vectors::kAvx2;
#elif MARKGLEAN_SSE2_SCAN
      Vectors::kSse2;
#else
      Vectors::kNone;
#endif
  for (Vectors asked : {Vectors::kNone, Vectors::kSse2, Vectors::kAvx2})
    EXPECT_EQ(std::min(asked, built), Scanner(nullptr, nullptr, nullptr, asked).vectors());
  // SSSE3 has nothing for the scan beyond SSE2.
  EXPECT_EQ(std::min(Vectors::kSse2, built),
            Scanner(nullptr, nullptr, nullptr, Vectors::kSsse3).vectors());
}

// A copy that cannot be written stops the scan at the write that failed.
TEST(Scanner, FailedWriteStopsTheScan) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto copy = std::make_unique<Copy>(fd, "/dev/full");
  auto text = std::make_unique<TextFile>();
  Reporter reporter("markglean");
  Scanner scanner(copy.get(), text.get(), &reporter);
  std::string job;
  while (job.size() < 2 * Copy::kWriteSize) job += "(a) show\n";
  EXPECT_FALSE(scanner.ScanBlock(reinterpret_cast<const std::uint8_t*>(job.data()), job.size()));
  EXPECT_EQ(ENOSPC, copy->error());
  close(fd);
}

}  // namespace
