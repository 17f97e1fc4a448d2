#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/signals.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

TEST(Open, OpensCreatesOrSaysWhyNot) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  int fd = -1;
  EXPECT_EQ(ENOENT, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  ASSERT_EQ(0, sys::Open(path.c_str(), O_WRONLY | O_CREAT, 0666, &fd));
  EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);  // the tools start nothing that could inherit it
  std::size_t done = 0;
  ASSERT_EQ(0, sys::WriteAll(fd, "abc", 3, &done));
  EXPECT_EQ(3u, done);
  ASSERT_EQ(0, sys::Close(fd));
  EXPECT_EQ("abc", ReadFile(path));
  EXPECT_EQ(EISDIR, sys::Open(dir.dir().c_str(), O_RDWR, 0, &fd));
  EXPECT_EQ(EBADF, sys::Close(999));
}

// With a standard stream closed, the system would hand out its number:
// a file opened then must not take it, or console lines would land in it.
TEST(Open, NeverTakesTheDescriptorOfAClosedStandardStream) {
  ScratchDir dir;
  for (int stream : {0, 1, 2}) {
    const int saved = dup(stream);
    close(stream);
    int fd = -1;
    const int error = sys::Open(dir.Path("f").c_str(), O_WRONLY | O_CREAT, 0666, &fd);
    dup2(saved, stream);
    close(saved);
    ASSERT_EQ(0, error) << stream;
    EXPECT_GT(fd, 2) << stream;
    EXPECT_EQ(0, sys::Close(fd));
  }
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
    std::size_t n = 0;
    while (sys::Read(fromChild[0], block, sizeof block, &n) == 0 && n > 0) echoed.append(block, n);
  });
  std::size_t written = 0;
  EXPECT_EQ(0, sys::WriteAll(toChild[1], data.data(), data.size(), &written));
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

// Poll tells whether a read would find bytes waiting, without waiting
// itself: nothing in an empty pipe or after its writer has gone, and
// bytes once they are written; a regular file has them at any time.
TEST(Pipe, PollSaysWhetherBytesAreWaiting) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  bool ready = true;
  ASSERT_EQ(0, sys::Poll(fds[0], POLLIN, 0, &ready));
  EXPECT_FALSE(ready);
  std::size_t done = 0;
  ASSERT_EQ(0, sys::WriteAll(fds[1], "x", 1, &done));
  ASSERT_EQ(0, sys::Poll(fds[0], POLLIN, 0, &ready));
  EXPECT_TRUE(ready);
  char c;
  std::size_t got = 0;
  ASSERT_EQ(0, sys::Read(fds[0], &c, 1, &got));
  ASSERT_EQ(0, sys::Close(fds[1]));
  ASSERT_EQ(0, sys::Poll(fds[0], POLLIN, 0, &ready));
  EXPECT_FALSE(ready);
  ASSERT_EQ(0, sys::Close(fds[0]));

  ScratchDir dir;
  WriteFile(dir.Path("f"), "");
  int fd = -1;
  ASSERT_EQ(0, sys::Open(dir.Path("f").c_str(), O_RDONLY, 0, &fd));
  ASSERT_EQ(0, sys::Poll(fd, POLLIN, 0, &ready));
  EXPECT_TRUE(ready);
  ASSERT_EQ(0, sys::Close(fd));
}

// Reads and writes at offsets anywhere, small and large, against a model
// of the file; the descriptor's own position never moves.
TEST(RegularFile, PreadAndPwriteLikeTheFile) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  std::string model = Pattern(200000);
  WriteFile(path, model);
  int fd = -1;
  ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  unsigned x = 5;
  auto next = [&x](unsigned range) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % range;
  };
  std::vector<char> buf(150000);
  for (int step = 0; step < 3000; ++step) {
    const std::size_t size = next(4) == 0 ? next(100000) : next(20);
    const std::uint64_t at = next(static_cast<unsigned>(model.size()) + 100);
    if (next(2) == 0) {
      std::size_t got = 0;
      ASSERT_EQ(0, sys::Pread(fd, buf.data(), size, at, &got));
      const std::size_t expect = at >= model.size() ? 0 : std::min(size, model.size() - at);
      ASSERT_EQ(expect, got) << step;
      ASSERT_EQ(0, std::memcmp(buf.data(), model.data() + at, got)) << step;
    } else if (at + size <= model.size()) {
      const std::string data = Pattern(size, static_cast<unsigned>(step));
      ASSERT_EQ(0, sys::PwriteAll(fd, data.data(), size, at));
      model.replace(at, size, data);
    }
  }
  EXPECT_EQ(0, lseek(fd, 0, SEEK_CUR));
  ASSERT_EQ(0, sys::Close(fd));
  EXPECT_EQ(model, ReadFile(path));
}

TEST(RegularFile, StatusSizeAndLocks) {
  ScratchDir dir;
  const std::string path = dir.Path("a");
  WriteFile(path, "0123456789");
  WriteFile(dir.Path("b"), "0123456789");
  ASSERT_EQ(0, symlink("a", dir.Path("link").c_str()));
  int fd = -1, other = -1;
  ASSERT_EQ(0, sys::Open(path.c_str(), O_RDWR, 0, &fd));
  ASSERT_EQ(0, sys::Open(dir.Path("link").c_str(), O_RDONLY, 0, &other));
  ASSERT_EQ(0, sys::Ftruncate(fd, 6));
  sys::FileStatus byFd, byLink, b;
  ASSERT_EQ(0, sys::Fstat(fd, &byFd));
  ASSERT_EQ(0, sys::Stat(dir.Path("link").c_str(), &byLink));
  ASSERT_EQ(0, sys::Stat(dir.Path("b").c_str(), &b));
  EXPECT_EQ(6u, byFd.size);
  std::uint64_t end = 0;
  ASSERT_EQ(0, sys::Lseek(fd, 0, SEEK_END, &end));
  EXPECT_EQ(6u, end);
  EXPECT_EQ(EINVAL, sys::Lseek(fd, -7, SEEK_END, &end));
  EXPECT_EQ(6u, end);
  EXPECT_TRUE(byFd.SameFile(byLink));
  EXPECT_FALSE(byFd.SameFile(b));
  EXPECT_EQ(ENOENT, sys::Stat(dir.Path("missing").c_str(), &b));
  EXPECT_EQ(sys::FileStatus::Kind::kRegular, byFd.kind);
  sys::FileStatus device;
  ASSERT_EQ(0, sys::Stat("/dev/null", &device));
  EXPECT_EQ(sys::FileStatus::Kind::kCharacterDevice, device.kind);
  // One open's exclusive lock shuts out another's.
  ASSERT_EQ(0, sys::Flock(fd, LOCK_EX | LOCK_NB));
  EXPECT_EQ(EWOULDBLOCK, sys::Flock(other, LOCK_EX | LOCK_NB));
  ASSERT_EQ(0, sys::Close(fd));
  EXPECT_EQ(0, sys::Flock(other, LOCK_EX | LOCK_NB));
  EXPECT_EQ(0, sys::Close(other));
  EXPECT_EQ("012345", ReadFile(path));
}

// A pipe is the same file through its descriptor and through the names
// /dev/fd gives it, which is how a tool tells that an output is its input.
TEST(Pipe, SameFileByDescriptorAndByName) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  sys::FileStatus byFd, byName;
  ASSERT_EQ(0, sys::Fstat(fds[0], &byFd));
  ASSERT_EQ(0, sys::Stat(("/dev/fd/" + std::to_string(fds[1])).c_str(), &byName));
  EXPECT_EQ(sys::FileStatus::Kind::kPipe, byFd.kind);
  EXPECT_TRUE(byFd.SameFile(byName));
  close(fds[0]);
  close(fds[1]);
}

// Writes that would kill the process fail where the caller can answer them.
TEST(SignalsDeathTest, WriteSignalsComeBackAsErrors) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  EXPECT_EXIT(
      {
        sys::IgnoreWriteSignals();
        int fds[2];
        if (pipe(fds) != 0) _exit(10);
        close(fds[0]);
        std::size_t n = 0;
        if (sys::WriteAll(fds[1], "x", 1, &n) != EPIPE) _exit(11);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = -1;
        if (sys::Open(path.c_str(), O_WRONLY | O_CREAT, 0666, &fd) != 0) _exit(12);
        const std::string big(200, 'y');
        if (sys::WriteAll(fd, big.data(), big.size(), &n) != EFBIG || n != 100) _exit(13);
        if (sys::PwriteAll(fd, big.data(), big.size(), 50) != EFBIG) _exit(14);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::string(100, 'y'), ReadFile(path));
}

TEST(SignalsDeathTest, StopSignalsAreOnlyRecorded) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          sys::DeferStopSignals();
          if (sys::StopSignal() != 0) _exit(10);
          raise(signal);
          _exit(sys::StopSignal() == signal ? 0 : 11);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Under nohup(1), or as a shell's background job, a stop signal arrives
// ignored: it stays so, and stops nothing.
TEST(SignalsDeathTest, StopSignalsIgnoredAtTheStartStayIgnored) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_IGN);
          sys::DeferStopSignals();
          raise(signal);
          struct sigaction now = {};
          sigaction(signal, nullptr, &now);
          _exit(sys::StopSignal() == 0 && now.sa_handler == SIG_IGN ? 0 : 10);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
