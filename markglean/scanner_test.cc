#include "markglean/scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

struct Scan {
  std::string ps;    // the PostScript copy
  std::string text;  // the text file after its first line
  std::string console;
  std::int64_t pages = 0;
};

const std::string kFirstLine = "Pages:        \r\n";

// How the input reaches the scanner: byte by byte through Feed, as one
// block, or in blocks of 1 to 128 bytes of varying size chosen by a seed,
// through ScanBlock.
enum class Feed { kBytes, kOneBlock, kBlocks };

Scan ScanAll(const std::string& input, Feed feed = Feed::kBytes, unsigned seed = 1) {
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
    Scanner scanner(copy.get(), text.get(), &reporter);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    if (feed == Feed::kBytes) {
      for (std::size_t i = 0; i < input.size(); ++i) EXPECT_TRUE(scanner.Feed(bytes[i]));
    } else if (feed == Feed::kOneBlock) {
      EXPECT_TRUE(scanner.ScanBlock(bytes, input.size()));
    } else {
      for (std::size_t i = 0; i < input.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 128, input.size() - i);
        EXPECT_TRUE(scanner.ScanBlock(bytes + i, n));
        i += n;
      }
    }
    EXPECT_TRUE(copy->Settle());
    EXPECT_TRUE(copy->Write());
    s.console = console.Text();
    s.pages = scanner.pages();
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
}

// Scans the input every way there is, byte by byte and in blocks, and
// returns what all of them gave.
Scan ScanEveryWay(const std::string& input) {
  const Scan bytewise = ScanAll(input);
  ExpectSame(bytewise, ScanAll(input, Feed::kOneBlock), "as one block");
  for (unsigned seed : {1u, 2u, 3u})
    ExpectSame(bytewise, ScanAll(input, Feed::kBlocks, seed), "in blocks");
  return bytewise;
}

const std::string kOn = "(<MARKGLEAN>)";
const std::string kOff = "(</MARKGLEAN>)";
const std::string kStartLine = "<MARKGLEAN>\r\n";
const std::string kEndLine = "</MARKGLEAN>\r\n";

// An input and what the copy, the text file and the console get of it.
struct Case {
  std::string input, ps, text, console;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    const Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.ps, s.ps);
    EXPECT_EQ(c.text, s.text);
    EXPECT_EQ(c.console, s.console);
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
      {"(<MARKGLEAN> and more)(a)", "()()", "a", kStartLine},
      {"( <MARKGLEAN>)(a)", "( <MARKGLEAN>)(a)", "", ""},
      {"(<markglean>)(a)", "(<markglean>)(a)", "", ""},
      {kOn + "(a (b) c)", "()() c)", "a (b", kStartLine},
      {kOn + "(a\\)b)", "()()", "a)b", kStartLine},
      {kOn + "(x\\12)y)z", "()()z", "x)y", kStartLine},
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

// A literal longer than a piece reaches the copy unchanged and never the
// text file; a keyword at its beginning still acts.
TEST(Scanner, LiteralLongerThanAPiece) {
  const std::string body(9000, 'a');
  ExpectCases({
      {kOn + "(" + body + ")(b)", "()(" + body + ")()", "b", kStartLine},
      {"(<MARKGLEAN>" + body + ")(b)", "(<MARKGLEAN>" + body + ")()", "b", kStartLine},
      {kOn + "(</MARKGLEAN>" + body + ")(b)", "()(</MARKGLEAN>" + body + ")(b)", "",
       kStartLine + kEndLine},
      {"(<NEWLINE>" + body + ")", "(<NEWLINE>" + body + ")", "\r\n", ""},
      // The escape state carries across the cut: \) does not end it.
      {kOn + "(" + std::string(8189, 'a') + "\\)" + body + ")(b)",
       "()(" + std::string(8189, 'a') + "\\)" + body + ")()", "b", kStartLine},
      // 8192 bytes with its parentheses: whole in a piece, emptied, and
      // too long for what is left of the text file.
      {kOn + "(" + std::string(8190, 'c') + ")", "()()", "", kStartLine},
      // An escape that arrives when the piece has room for one byte only.
      {" (" + std::string(8190, 'a') + "\\q)", " (" + std::string(8190, 'a') + "\\q)", "", ""},
  });
}

TEST(Scanner, ExtractStopsGrowingWhenFullButLiteralsAreStillEmptied) {
  std::string input = kOn;
  for (int i = 0; i < 1000; ++i) input += "(abcdefghi)";
  input += "(last)";
  const Scan s = ScanEveryWay(input);
  EXPECT_LE(16 + s.text.size(), 8192u);
  EXPECT_GT(16 + s.text.size(), 8192u - 10);
  std::string ps = "()";
  for (int i = 0; i < 1001; ++i) ps += "()";
  EXPECT_EQ(ps, s.ps);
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
  const std::string alphabet = "()\\%\r\n0129ab <>MARKGLEAN/";
  unsigned x = 7;
  for (int k = 0; k < 50; ++k) {
    std::string random = k % 2 ? kOn : "";
    for (int i = 0; i < 3000; ++i) {
      x = x * 1103515245u + 12345u;
      random += alphabet[(x >> 16) % alphabet.size()];
    }
    inputs.push_back(random);
  }
  for (const std::string& input : inputs) ScanEveryWay(input);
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
