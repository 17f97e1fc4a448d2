#include "markglean/scanner.h"

#include <cstring>
#include <gtest/gtest.h>

#include "markglean/buffers.h"
#include "platform/files.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

struct Scan {
  std::string ps;       // the PostScript copy
  std::string text;     // the text file after its first line
  std::string console;
  std::int64_t pages = 0;
};

const std::string kFirstLine = "Pages:        \r\n";

// How the input reaches the scanner: byte by byte through CheckChar, as
// one block, or in blocks of 1 to 128 bytes of varying size chosen by a
// seed, through ScanBlock.
enum class Feed { kBytes, kOneBlock, kBlocks };

Scan ScanAll(const std::string& input, Feed feed = Feed::kBytes, unsigned seed = 1) {
  ScratchDir dir;
  const std::string path = dir.Path("out.ps");
  Scan s;
  EXPECT_EQ(0u, DosOpen(path.c_str(), &copyfile, nullptr, 0, 0,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY, nullptr));
  {
    ConsoleCapture console;
    ResetScanner();
    for (char c : kFirstLine) AddExtractBuf(static_cast<std::uint8_t>(c));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    if (feed == Feed::kBytes) {
      for (std::size_t i = 0; i < input.size(); ++i) CheckChar(bytes[i]);
    } else if (feed == Feed::kOneBlock) {
      ScanBlock(bytes, static_cast<std::uint32_t>(input.size()));
    } else {
      for (std::size_t i = 0; i < input.size();) {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = 1 + (seed >> 16) % 128;
        if (n > input.size() - i) n = input.size() - i;
        ScanBlock(bytes + i, static_cast<std::uint32_t>(n));
        i += n;
      }
    }
    FlushSBuf();
    WriteCopy();
    s.console = console.Text();
  }
  EXPECT_EQ(0u, DosClose(copyfile));
  s.ps = ReadFile(path);
  const std::string extract(reinterpret_cast<const char*>(ExtractBuf), ExtractBufLen);
  EXPECT_EQ(kFirstLine, extract.substr(0, 16));
  s.text = extract.substr(16);
  s.pages = PageNo;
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

TEST(Scanner, LiteralsKeywordsAndEscapes) {
  struct Case {
    std::string input, ps, text, console;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.ps, s.ps);
    EXPECT_EQ(c.text, s.text);
    EXPECT_EQ(c.console, s.console);
  }
}

TEST(Scanner, PageComments) {
  struct Case {
    std::string input;
    std::int64_t pages;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.pages, s.pages);
    EXPECT_EQ(c.input, s.ps);
  }
}

TEST(Scanner, ExtractStopsGrowingWhenFullButLiteralsAreStillEmptied) {
  std::string input = kOn;
  for (int i = 0; i < 1000; ++i) input += "(abcdefghi)";
  input += "(last)";
  Scan s = ScanEveryWay(input);
  EXPECT_LE(16 + s.text.size(), 8192u);
  EXPECT_GT(16 + s.text.size(), 8192u - 10);
  std::string ps = "()";
  for (int i = 0; i < 1001; ++i) ps += "()";
  EXPECT_EQ(ps, s.ps);
}

// A literal longer than the 8192-byte buffer reaches the copy unchanged and
// never the text file; a keyword at its beginning still acts.
TEST(Scanner, LiteralLongerThanTheBuffer) {
  const std::string body(9000, 'a');
  struct Case {
    std::string input, ps, text, console;
  };
  const Case cases[] = {
      {kOn + "(" + body + ")(b)", "()(" + body + ")()", "b", kStartLine},
      {"(<MARKGLEAN>" + body + ")(b)", "(<MARKGLEAN>" + body + ")()", "b", kStartLine},
      {kOn + "(</MARKGLEAN>" + body + ")(b)", "()(</MARKGLEAN>" + body + ")(b)", "", kStartLine + kEndLine},
      {"(<NEWLINE>" + body + ")", "(<NEWLINE>" + body + ")", "\r\n", ""},
      // The escape state carries across the cut: \) does not end it.
      {kOn + "(" + std::string(8189, 'a') + "\\)" + body + ")(b)",
       "()(" + std::string(8189, 'a') + "\\)" + body + ")()", "b", kStartLine},
      // 8192 bytes with its parentheses: whole in the buffer, emptied, and
      // too long for what is left of the text file.
      {kOn + "(" + std::string(8190, 'c') + ")", "()()", "", kStartLine},
      // A one-byte escape that arrives when the buffer has room for one
      // byte only: the block path takes it a byte at a time.
      {" (" + std::string(8190, 'a') + "\\q)", " (" + std::string(8190, 'a') + "\\q)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.ps, s.ps);
    EXPECT_EQ(c.text, s.text);
    EXPECT_EQ(c.console, s.console);
  }
}

// A comment longer than the buffer is tested on its own beginning, never
// on a later piece that happens to start like a page comment.
TEST(Scanner, CommentLongerThanTheBuffer) {
  struct Case {
    std::string input;
    std::int64_t pages;
  };
  const Case cases[] = {
      {"%%Page: 1 1 " + std::string(9000, 'x') + "\n", 1},
      {"%" + std::string(8191, 'x') + "%%Page: 1 1\n", 0},
      {"%" + std::string(8190, 'x') + "\n%%Page: 1 1\n", 1},
  };
  for (const Case& c : cases) {
    Scan s = ScanEveryWay(c.input);
    EXPECT_EQ(c.pages, s.pages);
    EXPECT_EQ(c.input, s.ps);
  }
}

// Blocks give what single bytes give, on inputs rich in the bytes that
// change state, and across full buffers.
TEST(ScanBlock, SameAsCheckCharOnEveryByte) {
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

TEST(IsStringAt, ComparesBytesExactlyWithinTheBuffer) {
  SBufLen = 5;
  std::memcpy(SBuf, "(abc)", 5);
  EXPECT_TRUE(IsStringAt("abc", 2));
  EXPECT_TRUE(IsStringAt("", 9));
  EXPECT_FALSE(IsStringAt("ABC", 2));
  EXPECT_FALSE(IsStringAt("c)x", 4));  // runs past what is held
}

}  // namespace
