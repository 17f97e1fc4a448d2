#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support.h"

using namespace testing_support;

namespace {

constexpr std::uint32_t kReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr std::uint32_t kOutputMode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE;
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

// A symlink to a missing file: the target is created. One whose target
// cannot be created fails once, with the system's reason.
TEST(DosOpen, CreatesTheMissingTargetOfASymlinkOrFailsOnce) {
  alarm(20);  // a loop would hang the test
  ScratchDir dir;
  ASSERT_EQ(0, symlink("target", dir.Path("link").c_str()));
  ASSERT_EQ(0, symlink("missing/target", dir.Path("dangling").c_str()));
  FileHandle h = 0;
  std::uint32_t action = 0;
  ASSERT_EQ(0u, Open(dir.Path("link"), &h, kReplace, kOutputMode, &action));
  EXPECT_EQ(FILE_CREATED, action);
  std::uint32_t n = 0;
  ASSERT_EQ(0u, DosWrite(h, "abc", 3, &n));
  ASSERT_EQ(0u, DosClose(h));
  EXPECT_EQ("abc", ReadFile(dir.Path("target")));
  EXPECT_EQ(static_cast<ReturnCode>(ENOENT), Open(dir.Path("dangling"), &h, kReplace, kOutputMode));
  alarm(0);
}

// Devices and pipes are shared as the system shares them: a lock on
// /dev/null would be one for every process of the machine.
TEST(DosOpen, LocksRegularFilesOnly) {
  FlockHolder holder("/dev/null");
  FileHandle first = 0, second = 0;
  ASSERT_EQ(0u, Open("/dev/null", &first, kReplace, kOutputMode));
  ASSERT_EQ(0u, Open("/dev/null", &second, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
  EXPECT_EQ(0u, DosClose(first));
  EXPECT_EQ(0u, DosClose(second));
}

// Reads deliver what a pipe holds as it comes, and a read of no bytes at
// its end; a signal that interrupts a read or a write loses nothing.
TEST(Pipe, ReadsAndWritesGoOnThroughSignalsAndShortCounts) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigaction(SIGALRM, &action, nullptr);  // without SA_RESTART: calls see EINTR
  int toChild[2], fromChild[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(fromChild));
  const std::string data = Pattern(3 << 20);
  const pid_t child = fork();
  if (child == 0) {  // echoes in small pieces with pauses
    close(toChild[1]);
    close(fromChild[0]);
    char piece[1000];
    for (ssize_t n; (n = read(toChild[0], piece, sizeof piece)) > 0;) {
      usleep(50);
      if (write(fromChild[1], piece, static_cast<std::size_t>(n)) != n) _exit(1);
    }
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  itimerval every = {{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::string echoed;
  std::thread reader([&] {
    // Alarms go to whichever thread; both calls must go on through them.
    char block[65536];
    std::uint32_t n = 0;
    while (DosRead(static_cast<FileHandle>(fromChild[0]), block, sizeof block, &n) == 0 && n > 0)
      echoed.append(block, n);
  });
  std::uint32_t written = 0;
  EXPECT_EQ(0u, DosWrite(static_cast<FileHandle>(toChild[1]), data.data(),
                         static_cast<std::uint32_t>(data.size()), &written));
  EXPECT_EQ(data.size(), written);
  close(toChild[1]);
  reader.join();
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  int status = 0;
  waitpid(child, &status, 0);
  close(fromChild[0]);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(data == echoed);
}

TEST(RegularFile, SizeIsSetAndPositionsAreTheHandlesOwn) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, "0123456789");
  FileHandle h = 0;
  ASSERT_EQ(0u, Open(path, &h, OPEN_ACTION_OPEN_IF_EXISTS, kExclusive));
  std::uint64_t pos = 0;
  std::uint32_t n = 0;
  ASSERT_EQ(0u, DosSetFilePtr(h, 4, FILE_BEGIN, &pos));
  ASSERT_EQ(0u, DosSetFileSize(h, 6));
  ASSERT_EQ(0u, DosSetFilePtr(h, 0, FILE_END, &pos));
  EXPECT_EQ(6u, pos);
  EXPECT_EQ(static_cast<ReturnCode>(EINVAL), DosSetFilePtr(h, -7, FILE_CURRENT, &pos));
  // A duplicate goes on from the handle's position, with a position of its own.
  ASSERT_EQ(0u, DosSetFilePtr(h, 2, FILE_BEGIN, &pos));
  FileHandle copy = kNewHandle;
  ASSERT_EQ(0u, DosDupHandle(h, &copy));
  char buf[8];
  ASSERT_EQ(0u, DosRead(copy, buf, 2, &n));
  EXPECT_EQ("23", std::string(buf, n));
  ASSERT_EQ(0u, DosRead(h, buf, 8, &n));
  EXPECT_EQ("2345", std::string(buf, n));
  EXPECT_EQ(0u, DosClose(copy));
  EXPECT_EQ(0u, DosClose(h));
  EXPECT_EQ("012345", ReadFile(path));
}

// Writes that would kill the process fail where the caller can answer them.
TEST(ProcessDeathTest, WriteSignalsComeBackAsErrors) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  EXPECT_EXIT(
      {
        IgnoreWriteSignals();
        int fds[2];
        if (pipe(fds) != 0) _exit(10);
        close(fds[0]);
        std::uint32_t n = 0;
        if (DosWrite(static_cast<FileHandle>(fds[1]), "x", 1, &n) != EPIPE) _exit(11);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        FileHandle h = 0;
        Open(path, &h, kReplace, kOutputMode);
        const std::string big(200, 'y');
        if (DosWrite(h, big.data(), 200, &n) != EFBIG || n != 100) _exit(12);
        DosExit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::string(100, 'y'), ReadFile(path));
}

TEST(ProcessDeathTest, StopSignalsAreOnlyRecorded) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          DeferStopSignals();
          if (StopSignal() != 0) _exit(10);
          raise(signal);
          DosExit(StopSignal() == signal ? 0 : 11);
        },
        testing::ExitedWithCode(0), "");
  }
}

// A regular file against a model of it: reads, writes and
// seeks anywhere, small and large, give what plain file operations give.
TEST(RegularFile, ReadsWritesAndSeeksLikeTheFile) {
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
  target = kNewHandle;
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
