#include "markglean/buffers.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "tests/support.h"

using namespace testing_support;

namespace {

void HoldLiteral(const std::string& literal) {
  std::memcpy(SBuf, literal.data(), literal.size());
  SBufLen = static_cast<std::int32_t>(literal.size());
}

std::string Extract() {
  return std::string(reinterpret_cast<const char*>(ExtractBuf), ExtractBufLen);
}

// What the text file receives for the text of one literal.
TEST(SCopyExtractBuf, DecodesEscapes) {
  struct Case {
    std::string literal;
    std::string text;
  };
  const Case cases[] = {
      {"(Hello)", "Hello"},
      {"()", ""},
      {"(a\\(b\\)c\\\\d)", "a(b)c\\d"},
      {"(\\n\\r\\t\\b\\f)", "nrtbf"},             // letter escapes are the letters
      {"(a\\\nb)", "a\nb"},                       // an escaped line break stays
      {"(\\101)", "A"},
      {"(\\015)", "\r"},
      {"(\\777)", "\xFF"},                        // 511 mod 256
      {"(\\128)", "X"},                           // 8 and 9 weigh like digits
      {"(\\1x)", "x"},                            // one digit, then another byte
      {"(\\12x)", "x"},
      {"(\\1x\\101)", "xA"},                      // no digits carried over
      {"(\\1012)", "A2"},                         // a fourth digit is text
      {"(\xE9\r\n)", "\xE9\r\n"},                 // everything else unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    ExtractBufLen = 0;
    HoldLiteral(c.literal);
    SCopyExtractBuf();
    EXPECT_EQ(c.text, Extract());
  }
}

// The room test counts the raw text, escapes and all.
TEST(SCopyExtractBuf, LiteralThatDoesNotFitIsSkippedWhole) {
  struct Case {
    std::string literal;
    std::string tail;  // what lands after the 8190 bytes held
  };
  for (const Case& c : {Case{"(ab)", "ab"}, Case{"(abc)", ""}, Case{"(\\101)", ""}}) {
    SCOPED_TRACE(c.literal);
    ExtractBufLen = 0;
    for (int i = 0; i < 8189; ++i) AddExtractBuf('x');
    AddExtractBuf(' ');
    HoldLiteral(c.literal);
    SCopyExtractBuf();
    EXPECT_EQ(8190 + static_cast<std::int32_t>(c.tail.size()), ExtractBufLen);
    EXPECT_EQ(c.tail, Extract().substr(8190));
  }
}

TEST(AddExtractBuf, DropsWhatDoesNotFit) {
  ExtractBufLen = 0;
  for (int i = 0; i < kBufSize + 10; ++i) AddExtractBuf(static_cast<std::uint8_t>('a' + i % 26));
  EXPECT_EQ(kBufSize, ExtractBufLen);
  EXPECT_EQ('a' + (kBufSize - 1) % 26, ExtractBuf[kBufSize - 1]);
}

// Reads what has reached the far end of the pipe so far.
std::string Drain(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(AddSBuf, FullBufferIsFlushedOnlyWhenOneMoreByteArrives) {
  // A pipe shows each write of the copy as it happens.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(0, fcntl(fds[0], F_SETFL, O_NONBLOCK));
  copyfile = static_cast<FileHandle>(fds[1]);
  SBufLen = 0;
  const std::string first = Pattern(kBufSize);
  for (char c : first) AddSBuf(static_cast<std::uint8_t>(c));
  EXPECT_EQ(kBufSize, SBufLen);
  AddSBuf('!');
  EXPECT_EQ(1, SBufLen);
  EXPECT_EQ('!', SBuf[0]);
  EXPECT_EQ("", Drain(fds[0]));  // held in the copy's buffer
  FlushSBuf();
  EXPECT_EQ(0, SBufLen);
  WriteCopy();
  EXPECT_EQ(first + "!", Drain(fds[0]));
  close(fds[0]);
  close(fds[1]);
}

// The copy goes out in writes of at least the buffer's size, in order,
// and the rest at the end.
TEST(WriteCopy, WrittenOnceTheBufferIsFull) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(0, fcntl(fds[0], F_SETFL, O_NONBLOCK));
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4 * kCopyBufSize), static_cast<int>(4 * kCopyBufSize));
  copyfile = static_cast<FileHandle>(fds[1]);
  std::string all;
  std::string seen;
  int writes = 0;
  for (unsigned i = 0; all.size() < 2 * kCopyBufSize + 100; ++i) {
    HoldLiteral(Pattern(1 + i * 37 % kBufSize, i));
    all += std::string(reinterpret_cast<const char*>(SBuf), static_cast<std::size_t>(SBufLen));
    FlushSBuf();
    const std::string piece = Drain(fds[0]);
    if (piece.empty()) continue;
    ++writes;
    EXPECT_GE(piece.size(), kCopyBufSize);
    EXPECT_LT(piece.size(), kCopyBufSize + kBufSize);
    seen += piece;
  }
  EXPECT_EQ(2, writes);
  WriteCopy();
  seen += Drain(fds[0]);
  EXPECT_EQ(all, seen);
  close(fds[0]);
  close(fds[1]);
}

TEST(WriteCopyDeathTest, FailedWriteEndsWithStatus3) {
  EXPECT_EXIT(
      {
        DosOpen("/dev/full", &copyfile, nullptr, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY, nullptr);
        HoldLiteral("(x)");
        FlushSBuf();
        WriteCopy();
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
