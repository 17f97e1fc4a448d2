#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/blockcache.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

constexpr std::uint32_t kReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr std::uint32_t kOutputMode =
    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL;
constexpr std::uint32_t kExclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;

ReturnCode Open(const std::string& path, FileHandle* h, std::uint32_t flags, std::uint32_t mode,
                std::uint32_t* action = nullptr) {
  std::uint32_t ignored = 0;
  return DosOpen(path.c_str(), h, action ? action : &ignored, 0, 0, flags, mode, nullptr);
}

TEST(DosOpen, OpenExistingOrCreateAndReplace) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  FileHandle h = 0;
  std::uint32_t action = 0;
  EXPECT_EQ(static_cast<ReturnCode>(ENOENT), Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
  ASSERT_EQ(0u, Open(path, &h, kReplace, kOutputMode, &action));
  EXPECT_EQ(FILE_CREATED, action);
  std::uint32_t n = 0;
  ASSERT_EQ(0u, DosWrite(h, "abc", 3, &n));
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ("abc", ReadFile(path));
  ASSERT_EQ(0u, Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive, &action));
  EXPECT_EQ(FILE_EXISTED, action);
  ASSERT_EQ(0u, DosClose(h));
  ASSERT_EQ(0u, Open(path, &h, kReplace, kOutputMode, &action));
  EXPECT_EQ(FILE_TRUNCATED, action);
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ("", ReadFile(path));
  EXPECT_NE(0u, Open(dir.dir(), &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
}

// Either deny mode holds an exclusive lock for as long as the handle is open.
TEST(DosOpen, DenyModesShutOutOtherOpens) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, "keep");
  for (std::uint32_t mode : {kExclusive, kOutputMode}) {
    FileHandle first = 0, second = 0;
    ASSERT_EQ(0u, Open(path, &first, OPEN_ACTION_OPEN_IF_EXISTS, mode));
    EXPECT_EQ(static_cast<ReturnCode>(EWOULDBLOCK),
              Open(path, &second, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
    EXPECT_EQ(static_cast<ReturnCode>(EWOULDBLOCK), Open(path, &second, kReplace, kOutputMode));
    ASSERT_EQ(0u, DosClose(first));
    ASSERT_EQ(0u, Open(path, &second, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
    ASSERT_EQ(0u, DosClose(second));
  }
  EXPECT_EQ("keep", ReadFile(path));  // the refused replace emptied nothing
}

TEST(DosOpen, FileLockedElsewhereIsNeverTruncated) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, "precious");
  int other = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(other, LOCK_EX));
  FileHandle h = 0;
  EXPECT_NE(0u, Open(path, &h, kReplace, kOutputMode));
  close(other);
  EXPECT_EQ("precious", ReadFile(path));
}

TEST(SequentialHandle, WritesBehindAndPushesAtClose) {
  ScratchDir dir;
  const std::string path = dir.Path("out");
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(path, &h, kReplace, kOutputMode));
  std::string expected;
  std::uint32_t n = 0;
  for (std::size_t size : {10u, 100000u, 7u, 65536u, 65535u, 1u, 200000u, 3u}) {
    const std::string piece = Pattern(size, static_cast<unsigned>(size));
    ASSERT_EQ(0u, DosWrite(h, piece.data(), static_cast<std::uint32_t>(size), &n));
    EXPECT_EQ(size, n);
    expected += piece;
  }
  std::uint64_t pos = 0;
  ASSERT_EQ(0u, DosSetFilePtr(h, 0, FILE_CURRENT, &pos));
  EXPECT_EQ(expected.size(), pos);
  ASSERT_EQ(0u, DosWrite(h, "tail", 4, &n));
  expected += "tail";
  EXPECT_LT(ReadFile(path).size(), expected.size());  // "tail" is still held
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ(expected, ReadFile(path));
}

TEST(SequentialHandle, FailureHeldBackSurfacesAndSticks) {
  FileHandle h = 0;
  ASSERT_EQ(0u, Open("/dev/full", &h, kReplace, kOutputMode));
  std::uint32_t n = 0;
  EXPECT_EQ(0u, DosWrite(h, "abc", 3, &n));  // held back: nothing failed yet
  EXPECT_EQ(static_cast<ReturnCode>(ENOSPC), DosClose(h));

  ASSERT_EQ(0u, Open("/dev/full", &h, kReplace, kOutputMode));
  const std::string big(100000, 'x');
  EXPECT_EQ(static_cast<ReturnCode>(ENOSPC), DosWrite(h, big.data(), 100000, &n));
  EXPECT_EQ(static_cast<ReturnCode>(ENOSPC), DosWrite(h, "abc", 3, &n));
  EXPECT_NE(0u, DosClose(h));
}

// Standard input is read ahead in large reads, yet delivered in the
// caller's small blocks, in order, and its end is a read of no bytes.
TEST(StandardInput, ReadAheadDeliversEverythingInOrder) {
  ScratchDir dir;
  const std::string content = Pattern(300000);
  WriteFile(dir.Path("in"), content);
  int saved = dup(0);  // -1 when the test runs without a standard input
  int in = open(dir.Path("in").c_str(), O_RDONLY);
  if (in != 0) {
    dup2(in, 0);
    close(in);
  }
  std::string got;
  char block[128];
  std::uint32_t n = 0;
  for (;;) {
    ASSERT_EQ(0u, DosRead(0, block, sizeof block, &n));
    if (n == 0) break;
    got.append(block, n);
  }
  std::uint64_t pos = 0;
  EXPECT_EQ(0u, DosSetFilePtr(0, 0, FILE_CURRENT, &pos));
  EXPECT_EQ(content.size(), pos);
  EXPECT_EQ(0u, DosClose(0));
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
  EXPECT_EQ(content, got);
}

TEST(SequentialHandle, PositionCountsWhatWasDeliveredNotWhatWasReadAhead) {
  ScratchDir dir;
  WriteFile(dir.Path("f"), "0123456789");
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(dir.Path("f"), &h, OPEN_ACTION_OPEN_IF_EXISTS, kOutputMode));
  char buf[4];
  std::uint32_t n = 0;
  ASSERT_EQ(0u, DosRead(h, buf, 3, &n));
  std::uint64_t pos = 0;
  ASSERT_EQ(0u, DosSetFilePtr(h, 0, FILE_CURRENT, &pos));
  EXPECT_EQ(3u, pos);
  ASSERT_EQ(0u, DosWrite(h, "ab", 2, &n));
  ASSERT_EQ(0u, DosRead(h, buf, 4, &n));  // pushes "ab" first
  EXPECT_EQ("5678", std::string(buf, n));
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ("012ab56789", ReadFile(dir.Path("f")));
}

// A random-access handle against a model of the file: reads, writes and
// seeks anywhere, small and large, give what plain file operations give.
TEST(RandomAccessHandle, BehavesLikeTheFile) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  std::string model = Pattern(200000);
  WriteFile(path, model);
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
  std::uint64_t pos = 0;
  unsigned x = 5;
  auto next = [&x](unsigned range) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % range;
  };
  std::vector<char> buf(150000);
  for (int step = 0; step < 3000; ++step) {
    const unsigned size = next(4) == 0 ? next(100000) : next(20);
    switch (next(4)) {
      case 0: {  // seek from the start, the current position or the end
        std::uint64_t got = 0;
        const std::uint32_t method = next(3);
        std::int64_t target = next(static_cast<unsigned>(model.size()) + 100);
        std::int64_t distance = target - (method == FILE_BEGIN     ? 0
                                          : method == FILE_CURRENT ? static_cast<std::int64_t>(pos)
                                                                   : static_cast<std::int64_t>(model.size()));
        ASSERT_EQ(0u, DosSetFilePtr(h, distance, method, &got));
        pos = static_cast<std::uint64_t>(target);
        ASSERT_EQ(pos, got);
        break;
      }
      case 1:
      case 2: {
        std::uint32_t n = 0;
        ASSERT_EQ(0u, DosRead(h, buf.data(), size, &n));
        const std::uint64_t expect = pos >= model.size() ? 0 : std::min<std::uint64_t>(size, model.size() - pos);
        ASSERT_EQ(expect, n) << step;
        ASSERT_EQ(0, std::memcmp(buf.data(), model.data() + pos, n)) << step;
        pos += n;
        break;
      }
      default: {
        if (pos + size > model.size()) break;  // stripflip never writes past the end
        const std::string data = Pattern(size, static_cast<unsigned>(step));
        std::uint32_t n = 0;
        ASSERT_EQ(0u, DosWrite(h, data.data(), size, &n));
        ASSERT_EQ(size, n);
        model.replace(pos, size, data);
        pos += size;
      }
    }
  }
  std::uint64_t end = 0;
  ASSERT_EQ(0u, DosSetFilePtr(h, 0, FILE_END, &end));
  EXPECT_EQ(model.size(), end);
  EXPECT_NE(0u, DosSetFilePtr(h, -1, FILE_BEGIN, &end));
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ(model, ReadFile(path));
}

TEST(RandomAccessHandle, ResetBufferWritesHeldBytesOut) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, "0123456789");
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
  std::uint64_t pos = 0;
  std::uint32_t n = 0;
  ASSERT_EQ(0u, DosSetFilePtr(h, 3, FILE_BEGIN, &pos));
  ASSERT_EQ(0u, DosWrite(h, "ab", 2, &n));
  EXPECT_EQ("0123456789", ReadFile(path));  // held
  ASSERT_EQ(0u, DosResetBuffer(h));
  EXPECT_EQ("012ab56789", ReadFile(path));
  ASSERT_EQ(0u, DosClose(h));
}

// A write-back that fails after DosWrite has returned fails the next write
// and the close. The file size limit makes the write-back fail.
TEST(RandomAccessHandleDeathTest, FailedWriteBackFailsTheNextWriteAndTheClose) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, std::string(100, 'x'));
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        FileHandle h = 0;
        Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive);
        std::uint64_t pos = 0;
        std::uint32_t n = 0;
        char buf[16] = {};
        DosSetFilePtr(h, 100, FILE_BEGIN, &pos);
        if (DosWrite(h, "past the end", 12, &n) != 0 || n != 12) _exit(10);  // held
        // Two more blocks push the first one out.
        DosSetFilePtr(h, 2 * blockcache::kBlockSize, FILE_BEGIN, &pos);
        DosRead(h, buf, sizeof buf, &n);
        DosSetFilePtr(h, 3 * blockcache::kBlockSize, FILE_BEGIN, &pos);
        DosRead(h, buf, sizeof buf, &n);
        if (DosWrite(h, "y", 1, &n) != EFBIG) _exit(11);
        if (DosClose(h) != EFBIG) _exit(12);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::string(100, 'x'), ReadFile(path));
}

TEST(DosExitDeathTest, HeldOutputIsPushedAndItsFailureReported) {
  ScratchDir dir;
  const std::string path = dir.Path("out");
  EXPECT_EXIT(
      {
        FileHandle h = 0;
        Open(path, &h, kReplace, kOutputMode);
        std::uint32_t n = 0;
        DosWrite(h, "held", 4, &n);
        DosExit(0, 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ("held", ReadFile(path));
  for (std::uint32_t status : {0u, 2u}) {
    EXPECT_EXIT(
        {
          FileHandle h = 0;
          Open("/dev/full", &h, kReplace, kOutputMode);
          std::uint32_t n = 0;
          DosWrite(h, "held", 4, &n);
          DosExit(status, 3);
        },
        testing::ExitedWithCode(status == 0 ? 3 : static_cast<int>(status)), "");
  }
}

TEST(DosOpen, NeverTakesTheHandleOfAClosedStandardStream) {
  ScratchDir dir;
  int saved = dup(0);
  close(0);
  FileHandle h = 0;
  ReturnCode rc = Open(dir.Path("f"), &h, kReplace, kOutputMode);
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
  ASSERT_EQ(0u, rc);
  EXPECT_GT(h, 2u);
  EXPECT_EQ(0u, DosClose(h));
}

TEST(DosDupHandle, DuplicatesOntoAGivenOrANewHandle) {
  FileHandle target = 1;
  EXPECT_EQ(0u, DosDupHandle(1, &target));  // onto itself, as markglean prepares its input
  EXPECT_EQ(1u, target);
  target = 0xFFFFFFFFu;
  ASSERT_EQ(0u, DosDupHandle(1, &target));
  EXPECT_NE(1u, target);
  EXPECT_EQ(0u, DosClose(target));
  target = 5;
  EXPECT_EQ(static_cast<ReturnCode>(EBADF), DosDupHandle(999, &target));
}

TEST(FileIdentity, SameFileThroughAnyName) {
  ScratchDir dir;
  WriteFile(dir.Path("a"), "x");
  WriteFile(dir.Path("b"), "x");
  ASSERT_EQ(0, symlink("a", dir.Path("link").c_str()));
  FileIdentity a, b, link, handle;
  ASSERT_EQ(0u, DosQueryPathIdentity(dir.Path("a").c_str(), &a));
  ASSERT_EQ(0u, DosQueryPathIdentity(dir.Path("b").c_str(), &b));
  ASSERT_EQ(0u, DosQueryPathIdentity(dir.Path("link").c_str(), &link));
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(dir.Path("a"), &h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY));
  ASSERT_EQ(0u, DosQueryHandleIdentity(h, &handle));
  DosClose(h);
  EXPECT_TRUE(a.regularFile);
  EXPECT_EQ(a, link);
  EXPECT_EQ(a, handle);
  EXPECT_FALSE(a == b);
  EXPECT_NE(0u, DosQueryPathIdentity(dir.Path("missing").c_str(), &b));
}

}  // namespace
