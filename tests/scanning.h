// The scanner's unit tests run each input through it every way there is:
// byte by byte, in blocks of many sizes, pausing, split anywhere, with
// every kind of vectors the processor and the build have; all must give
// the same copy, text file, console lines and counts.
#ifndef TESTS_SCANNING_H
#define TESTS_SCANNING_H

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "markglean/scanner.h"
#include "platform/files.h"
#include "tests/support.h"

namespace scanning {

using namespace testing_support;

struct Scan {
  std::string ps;    // the PostScript copy
  std::string text;  // the text file after its first line
  std::string console;
  std::int64_t pages = 0;
  std::int64_t leftInCopy = 0;  // marked literals left in the copy
  bool open = false;            // a marked region open at the end
  Scanner::Doubts doubts;       // after the end of the job
};

inline const std::string kFirstLine = "Pages:        \r\n";

// How the input reaches the scanner: byte by byte through Feed, as one
// block, in blocks of 1 to 128 bytes of varying size chosen by a seed, or
// in two blocks split at the byte `seed`, through ScanBlock. A pause, as
// the driver makes at a short read, writes what is final after each block.
enum class Feed { kBytes, kOneBlock, kBlocks, kSplit, kPausing };

inline Scan ScanAll(const std::string& input, Feed feed = Feed::kBytes, unsigned seed = 1,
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
          EXPECT_TRUE(copy->Flush());
        }
        i += n;
      }
    }
    scanner.End();
    s.doubts = scanner.doubts();
    EXPECT_TRUE(copy->Finish());
    s.console = console.Text();
    s.pages = scanner.pages();
    s.leftInCopy = scanner.leftInCopy();
    s.open = scanner.extracting();
  }
  EXPECT_EQ(0, sys::Close(fd));
  s.ps = ReadFile(path);
  const std::string all(reinterpret_cast<const char*>(text->bytes().data()), text->bytes().size());
  EXPECT_EQ(kFirstLine, all.substr(0, 16));
  s.text = all.substr(16);
  return s;
}

inline void ExpectSame(const Scan& expected, const Scan& actual, const char* how) {
  EXPECT_EQ(expected.ps, actual.ps) << how;
  EXPECT_EQ(expected.text, actual.text) << how;
  EXPECT_EQ(expected.console, actual.console) << how;
  EXPECT_EQ(expected.pages, actual.pages) << how;
  EXPECT_EQ(expected.leftInCopy, actual.leftInCopy) << how;
  EXPECT_EQ(expected.open, actual.open) << how;
  const Scanner::Doubts &a = expected.doubts, &b = actual.doubts;
  EXPECT_EQ(a.openLiteral, b.openLiteral) << how;
  EXPECT_EQ(a.longLiteral, b.longLiteral) << how;
  EXPECT_EQ(a.literalAt, b.literalAt) << how;
  EXPECT_EQ(a.longArray, b.longArray) << how;
  EXPECT_EQ(a.arrayAt, b.arrayAt) << how;
  EXPECT_EQ(a.strayMarker, b.strayMarker) << how;
  EXPECT_EQ(a.markerAt, b.markerAt) << how;
  // Page comments are a doubt only while no page is counted.
  EXPECT_EQ(a.pageComment && expected.pages == 0, b.pageComment && actual.pages == 0) << how;
}

// The vectors ScanBlock can use here: the plain loop, and each wider kind
// that this processor and this build have, whatever the tools are capped at.
inline std::vector<cpu::Vectors> EveryVectors() {
  std::vector<cpu::Vectors> every;
  for (cpu::Vectors v : {cpu::Vectors::kNone, cpu::Vectors::kSse2, cpu::Vectors::kAvx2}) {
    // A scanner that uses what it is asked for has a path for it.
    if (v <= cpu::Found() && Scanner(nullptr, nullptr, nullptr, v).vectors() == v)
      every.push_back(v);
  }
  return every;
}

inline const char* NameOf(cpu::Vectors vectors) {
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
inline Scan ScanEveryWay(const std::string& input) {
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
inline Scan ScanSplitEverywhere(const std::string& input) {
  const Scan bytewise = ScanEveryWay(input);
  for (cpu::Vectors v : EveryVectors()) {
    SCOPED_TRACE(NameOf(v));
    for (unsigned at = 0; at <= input.size(); ++at)
      ExpectSame(bytewise, ScanAll(input, Feed::kSplit, at, v),
                 ("split at " + std::to_string(at)).c_str());
  }
  return bytewise;
}

inline const std::string kOn = "(<MARKGLEAN>)";
inline const std::string kOff = "(</MARKGLEAN>)";
inline const std::string kStartLine = "<MARKGLEAN>\r\n";
inline const std::string kEndLine = "</MARKGLEAN>\r\n";

// An input and what the copy, the text file and the console get of it.
struct Case {
  std::string input, ps, text, console;
  std::int64_t leftInCopy = 0;
};

inline void ExpectCases(const std::vector<Case>& cases, bool everywhere = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    const Scan s = everywhere ? ScanSplitEverywhere(c.input) : ScanEveryWay(c.input);
    EXPECT_EQ(c.ps, s.ps);
    EXPECT_EQ(c.text, s.text);
    EXPECT_EQ(c.console, s.console);
    EXPECT_EQ(c.leftInCopy, s.leftInCopy);
  }
}

}  // namespace scanning

#endif
