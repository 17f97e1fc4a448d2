#include "markglean/scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/files.h"
#include "tests/scanning.h"
#include "tests/support.h"

using namespace scanning;

namespace {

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

// Data that the job reads from itself, and ASCII85 strings, are copied
// unexamined: a "(" or "%" in them begins nothing.
TEST(Scanner, InlineData) {
  const std::string after = kOn + "(a)" + kOff;
  const std::string afterCopy = "()()()";
  struct Row {
    std::string data;
    bool unexamined;       // false: the data is scanned as PostScript
    bool inRegion = true;  // the data stands in a marked region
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
      // A comment is white space, between currentfile, the filter's name
      // and filter.
      {"currentfile % a comment\n/ASCII85Decode filter (~>", true},
      {"currentfile % one\r% two\r\n/ASCII85Decode filter (~>", true},
      {"currentfile /ASCII85Decode % a comment\nfilter (~>", true},
      {"currentfile /ASCII85Decode% a comment\nfilter (~>", true},
      // SubFileDecode's data: up to the n-th end string, or n bytes,
      // counted after the white space that ends filter.
      {"currentfile 0 (~>) /SubFileDecode filter\n(%~>", true, false},
      {"currentfile 0(~>)/SubFileDecode filter (%~>", true, false},
      {"currentfile 4 () /SubFileDecode filter\n(%((", true, false},
      {"currentfile 4 () /SubFileDecode filter\r\n(%((", true, false},
      {"currentfile 4 () /SubFileDecode filter(%((", true, false},
      {"currentfile 2 (%%EOF) /SubFileDecode filter\n(%%EOF(%%%EOF", true, false},
      {"currentfile 1 <7e3e> /SubFileDecode filter\n(~>", true, false},
      {"currentfile 1 (\\~>) /SubFileDecode filter\n(~>", true, false},
      {"currentfile 0 () /SubFileDecode filter ", false},
      {"currentfile 0 (~>) /SubFileDecode /filter ", false},
      {"currentfile 0 (~>) /SubFileDecoder filter ", false},
      {"x 0 (~>) /SubFileDecode filter ", false},
      {"currentfile0 (~>) /SubFileDecode filter ", false},
      {"currentfile 0 (~>) x /SubFileDecode filter ", false},
      {"{ currentfile 1 (%%EOF) /SubFileDecode filter } ", false},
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

      {"<< /A 1 >> ", false},
      {"<41> ", false},
      {"%%BeginData:\n", false},
      {"%%BeginData: x 3\n", false},
      {"%%BeginData: 0\n", false},
      {"%%BeginBinary 3\n", false},
  };
  std::vector<Case> cases;
  for (const Row& r : rows) {
    if (r.unexamined && !r.inRegion)
      cases.push_back({r.data + after, r.data + afterCopy, "a", kStartLine + kEndLine});
    else if (r.unexamined)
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

// A stream of counted length whose dictionary names no filter holds page
// content, as ps2write writes it: its literals are read, and those emptied
// are followed by spaces, so that the stream keeps its length. Its end
// ends a literal, comment or array still open; an inline image's data is
// data. A stream with a filter is data.
TEST(Scanner, StreamContent) {
  auto stream = [](const std::string& dictionary, const std::string& content) {
    return "5 0 obj\n<<" + dictionary + "/Length " + std::to_string(content.size()) + ">>stream\n" +
           content + "\nendstream\nendobj\n";
  };
  const std::string region = "(<MARKGLEAN>)Tj\n(To: Jane)'\n(</MARKGLEAN>)'\n";
  const std::string emptied = "()           Tj\n()        '\n()            '\n";
  const std::string a85 = "BI\n/W 8\n/F[/A85\n/LZW]\nID\nJ,g\\(%<~>\nEI Q\n";
  ExpectCases(
      {
          {stream("", region), stream("", emptied), "To: Jane", kStartLine + kEndLine},
          {stream("", "q\r\n" + region) + "(after)", stream("", "q\r\n" + emptied) + "(after)",
           "To: Jane", kStartLine + kEndLine},
          {stream("/Filter/FlateDecode", region), stream("/Filter/FlateDecode", region), "", ""},
          {stream("/Type/XObject", "[(<M)4(ARKGLEAN>)]TJ(a)Tj[(</MARK)(GLEAN>)]TJ"),
           stream("/Type/XObject", "[()  4()         ]TJ() Tj[()      ()      ]TJ"), "a",
           kStartLine + kEndLine},
          // Its end ends what is open.
          {stream("", "(<MARKGLEAN>)(a") + kOn + "(b)" + kOff,
           stream("", "()           (a") + "()()()", "b", kStartLine + kStartLine + kEndLine},
          {stream("", "[(<MARKGLEAN>)(a") + "(b)", stream("", "[()           (a") + "()", "b",
           kStartLine},
          {stream("", "% (comment") + "(a)", stream("", "% (comment") + "(a)", "", ""},
          {stream("", "<41") + "(a)", stream("", "<41") + "(a)", "", ""},
          // An inline image's data.
          {stream("", region + a85 + "(a)'"), stream("", emptied + a85 + "(a)'"), "To: Jane",
           kStartLine + kEndLine},
          {stream("", kOn + a85 + "(a)'"), stream("", "()           " + a85 + "() '"), "a",
           kStartLine},
          {stream("", kOn + "BI /W 8 /F/Fl ID (b) EI") + "(c)" + kOff,
           stream("", "()" + std::string(11, ' ') + "BI /W 8 /F/Fl ID (b) EI") + "()()", "c",
           kStartLine + kEndLine},
          {stream("", "(BID) (ID) BID (x)"), stream("", "(BID) (ID) BID (x)"), "", ""},
          {"<</Length 0>>stream\n(a)", "<</Length 0>>stream\n(a)", "", ""},
      },
      true);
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
      // An embedded document's pages, nested, and those in data, are not
      // the job's.
      {"%%Page: 1 1\n%%BeginDocument: a.eps\n%%Page: 1 1\n%%EndDocument\n%%Page: 2 2\n", 2},
      {"%%BeginDocument: a\n%%BeginDocument: b\n%%Page: 1 1\n%%EndDocument\n%%Page: 2 2\n"
       "%%EndDocument\n%%Page: 1 1\n",
       1},
      {"%%BeginData:\n%%Page: 1 1\n%%EndData\n%%Page: 1 1\n", 1},
      {"%%EndDocument\n%%Page: 1 1\n", 1},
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
  const std::string alphabet = "()\\%\r\n0129ab <>MARKGLEAN/{}~[]";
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
                                          "\\\r\n",
                                          "[(<M)4(AR",
                                          "KGLEAN>)]",
                                          "(</M",
                                          "<</Length 40>>stream\n",
                                          "<</Filter/A/Length 9>>stream\r\n",
                                          " BI /F/A85 ID ",
                                          " ID\n",
                                          "currentfile 2 (a) /SubFileDecode filter\n",
                                          "currentfile 0 <7e> /SubFileDecode filter ",
                                          "currentfile % c\n"};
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
#if MARKGLEAN_SSE2_SCAN
      Vectors::kSse2;
#else
      Vectors::kNone;
#endif
  EXPECT_EQ(Vectors::kNone, Scanner(nullptr, nullptr, nullptr, Vectors::kNone).vectors());
  // SSSE3 and AVX2 have nothing for the scan beyond SSE2.
  for (Vectors asked : {Vectors::kSse2, Vectors::kSsse3, Vectors::kAvx2})
    EXPECT_EQ(built, Scanner(nullptr, nullptr, nullptr, asked).vectors());
}

// A strict copy ends before a literal longer than any string, and before a
// hex string longer than it can keep, whether the job comes at once or in
// short blocks with a pause after each, which writes what is final: the
// pauses once wrote each part of a long literal as it came, its length was
// never checked, and the copy kept the literal back past its buffer.
TEST(Scanner, StrictCopyEndsBeforeStringsTooLongToKeep) {
  const std::string region = " (<MARKGLEAN>)(To: Jane)(</MARKGLEAN>) show\n";
  std::string hex = "<";
  while (hex.size() < 3 * Copy::kMostKept) hex += "4A6F";
  const struct {
    const char* name;
    std::string job;
  } cases[] = {
      {"a literal", "(a) show\n(" + std::string(5 * Copy::kMostKept, 'a') + ")" + region},
      {"a hex string", "(a) show\n" + hex + ">" + region},
  };
  for (const auto& c : cases) {
    for (bool pausing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pausing ? ", in pausing blocks" : ", at once"));
      ScratchDir dir;
      const std::string path = dir.Path("out.ps");
      int fd = -1;
      ASSERT_EQ(0, sys::Open(path.c_str(), O_WRONLY | O_CREAT, 0666, &fd));
      auto copy = std::make_unique<Copy>(fd, path, true);
      auto text = std::make_unique<TextFile>();
      ConsoleCapture console;
      Reporter reporter("markglean");
      Scanner scanner(copy.get(), text.get(), &reporter);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.job.data());
      const std::size_t block = pausing ? 100 : c.job.size();
      for (std::size_t i = 0; i < c.job.size(); i += block) {
        ASSERT_TRUE(scanner.ScanBlock(bytes + i, std::min(block, c.job.size() - i)));
        ASSERT_TRUE(copy->Flush());
      }
      scanner.End();
      ASSERT_TRUE(copy->Finish());
      EXPECT_EQ(0, close(fd));
      EXPECT_TRUE(scanner.doubts().longLiteral);
      EXPECT_EQ(9u, scanner.doubts().literalAt);
      EXPECT_EQ("(a) show\n", ReadFile(path));
    }
  }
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
