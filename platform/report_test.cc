#include "platform/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "tests/support.h"

using namespace testing_support;

namespace {

TEST(LineText, NumbersAndPiecesUpToItsSize) {
  LineText line;
  line.Add("a ").AddNumber(0).Add(" ").AddNumber(-2147483640).Add(" ");
  line.AddNumber(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ("a 0 -2147483640 -9223372036854775808", line.view());
  line.Clear();
  line.Add(std::string(600, 'x'));
  EXPECT_EQ(std::string(512, 'x'), line.view());
}

// What each kind of line says, where it goes, and in which words.
TEST(Reporter, LinesOnTheConsoleAndOnStandardError) {
  ConsoleCapture out(1), err(2);
  Reporter reporter("tool");
  reporter.Say("processing file ", "fax.tif");
  reporter.Say("");
  reporter.Refuse("fax.tif", "held by another process");
  reporter.Warn("fax.tif", "stopped after ", "3 pages");
  reporter.Fail("cannot open", "fax.tif", ENOENT);
  reporter.Complain({"a.ps", " and ", "b.txt", " are the same file"});
  reporter.Inform("out.txt", "the marked text");
  reporter.UnknownOption("-x");
  EXPECT_EQ("processing file fax.tif\r\n\r\n", out.Text());
  EXPECT_EQ(
      "tool: fax.tif: held by another process\n"
      "tool: fax.tif: stopped after 3 pages\n"
      "tool: cannot open fax.tif: No such file or directory\n"
      "tool: a.ps and b.txt are the same file\n"
      "tool: out.txt: the marked text\n"
      "tool: -x: unknown option\n"
      "Try 'tool --help' for more information.\n",
      err.Text());
  EXPECT_EQ(0, reporter.consoleError());
  EXPECT_FALSE(reporter.ConsoleFailed());
}

// For a CUPS scheduler, each line on standard error begins with the word
// for its kind, the rest as before; a hint meant for a person is left out.
TEST(Reporter, LinesInCupsProtocol) {
  ConsoleCapture out(1), err(2);
  Reporter reporter("tool");
  reporter.SetProtocol(Reporter::Protocol::kCups);
  reporter.SetConsole(Reporter::Console::kNone);
  reporter.Say("Markglean - version 1.0");
  reporter.Warn("in.ps", "ends inside a marked region");
  reporter.Refuse("out.txt", "held by another process");
  reporter.Fail("cannot create", "out.txt", EACCES);
  reporter.Complain({"job 12 stopped"});
  reporter.Inform("out.txt", "the marked text");
  reporter.UnknownOption("--strict");
  EXPECT_EQ("", out.Text());
  EXPECT_EQ(
      "WARNING: tool: in.ps: ends inside a marked region\n"
      "ERROR: tool: out.txt: held by another process\n"
      "ERROR: tool: cannot create out.txt: Permission denied\n"
      "ERROR: tool: job 12 stopped\n"
      "INFO: tool: out.txt: the marked text\n"
      "ERROR: tool: --strict: unknown option\n",
      err.Text());
}

// Console lines follow the console the run chose; warnings stay on
// standard error whatever it is.
TEST(Reporter, ConsoleElsewhere) {
  struct Case {
    Reporter::Console console;
    std::string out, err;
  };
  for (const Case& c : {Case{Reporter::Console::kStandardError, "", "copy\r\ntool: x: w\n"},
                        Case{Reporter::Console::kNone, "", "tool: x: w\n"}}) {
    ConsoleCapture out(1), err(2);
    Reporter reporter("tool");
    reporter.SetConsole(c.console);
    reporter.Say("copy");
    reporter.Warn("x", "w");
    EXPECT_EQ(c.out, out.Text());
    EXPECT_EQ(c.err, err.Text());
    EXPECT_FALSE(reporter.ConsoleFailed());
  }
}

// A warning goes to the console and to standard error, in the same words
// but for what leads them, the console line first; a quiet run still has
// it on standard error. One warning for several files is one console line
// and a line on standard error for each.
TEST(Reporter, WarningsInBothPlaces) {
  struct Case {
    Reporter::Console console;
    std::string out, err;
  };
  const std::string first = "tool: fax.tif: strip runs past the end of the file\n";
  const std::string each = "tool: b.tif: not reached\ntool: c.tif: not reached\n";
  const Case cases[] = {
      {Reporter::Console::kStandardOutput,
       "Warning: strip runs past the end of the file\r\nWarning: 2 files not reached\r\n",
       first + each},
      {Reporter::Console::kNone, "", first + each},
      {Reporter::Console::kStandardError, "",
       "Warning: strip runs past the end of the file\r\n" + first +
           "Warning: 2 files not reached\r\n" + each},
  };
  const char* const names[] = {"b.tif", "c.tif"};
  for (const Case& c : cases) {
    ConsoleCapture out(1), err(2);
    Reporter reporter("tool");
    reporter.SetConsole(c.console);
    reporter.SayWarning("fax.tif", "strip runs past the end of the file");
    reporter.SayWarning("2 files not reached", names, "not reached");
    EXPECT_EQ(c.out, out.Text());
    EXPECT_EQ(c.err, err.Text());
  }
}

// A line longer than the buffer goes out whole, in pieces.
TEST(Reporter, LongLineWhole) {
  ConsoleCapture out(1);
  Reporter reporter("tool");
  const std::string name(20000, 'n');
  reporter.Say("processing file ", name);
  EXPECT_EQ("processing file " + name + "\r\n", out.Text());
}

// fd pointed elsewhere for as long as the object lives, and put back as
// it was found.
class Redirected {
 public:
  explicit Redirected(int fd) : fd_(fd), saved_(dup(fd)) {}
  Redirected(int fd, const char* path) : Redirected(fd) {
    const int target = open(path, O_WRONLY | O_CLOEXEC);
    EXPECT_GE(target, 0) << path;
    To(target);
    close(target);
  }
  ~Redirected() {
    dup2(saved_, fd_);
    close(saved_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;
  void To(int target) { dup2(target, fd_); }

 private:
  int fd_, saved_;
};

// The first console line that fails is kept with its reason; the lines
// after it are not tried, and the failure is said once at the end.
TEST(Reporter, ConsoleThatFails) {
  ConsoleCapture err(2);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  Reporter reporter("tool");
  int kept = 0;
  {
    Redirected console(1, "/dev/full");
    reporter.Say("first");
    kept = reporter.consoleError();
    console.To(fds[1]);  // a console that works again
    reporter.Say("second");
  }
  close(fds[1]);
  char buf[16];
  EXPECT_EQ(0, read(fds[0], buf, sizeof buf));  // nothing was tried
  close(fds[0]);
  EXPECT_EQ(ENOSPC, kept);
  EXPECT_TRUE(reporter.ConsoleFailed());
  EXPECT_EQ("tool: writing standard output: No space left on device\n", err.Text());
}

// A descriptor whose reader sees each write apart: a sequenced-packet
// socket stands in for fd, one message to a write, for as long as the
// object lives.
class WritesSeen {
 public:
  explicit WritesSeen(int fd) : redirected_(fd) {
    int ends[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends));
    redirected_.To(ends[1]);
    close(ends[1]);
    reader_ = ends[0];
  }
  ~WritesSeen() { close(reader_); }
  WritesSeen(const WritesSeen&) = delete;
  WritesSeen& operator=(const WritesSeen&) = delete;
  // The writes made so far, each as it was made.
  std::vector<std::string> Take() {
    std::vector<std::string> writes;
    char buf[65536];
    for (ssize_t n; (n = recv(reader_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      writes.emplace_back(buf, static_cast<std::size_t>(n));
    return writes;
  }

 private:
  Redirected redirected_;
  int reader_ = -1;
};

// Gathered console lines leave at Flush, in one write while they fit in
// a batch, and in batches of whole lines once they do not; a line longer
// than a batch still goes out whole.
TEST(Reporter, GatheredLinesLeaveInBatches) {
  WritesSeen out(1);
  Reporter reporter("tool");
  reporter.GatherConsole();
  reporter.Say("<MARKGLEAN>");
  reporter.Say("</MARKGLEAN>");
  EXPECT_TRUE(out.Take().empty());
  reporter.Flush();
  EXPECT_EQ(std::vector<std::string>{"<MARKGLEAN>\r\n</MARKGLEAN>\r\n"}, out.Take());
  reporter.Flush();
  EXPECT_TRUE(out.Take().empty());  // nothing left, nothing written

  std::string all;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 50, '.');
    reporter.Say(line);
    all += line + "\r\n";
  }
  const std::string longLine(Reporter::kBatchSize + 10, 'n');
  reporter.Say("processing file ", longLine);
  all += "processing file " + longLine + "\r\n";
  reporter.Flush();
  std::string seen;
  const std::vector<std::string> writes = out.Take();
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_LE(writes[i].size(), Reporter::kBatchSize);
    EXPECT_TRUE(writes[i].ends_with("\r\n"));
    // A batch leaves only when the next line would not fit.
    const std::size_t next = writes[i + 1].find("\r\n") + 2;
    EXPECT_GT(writes[i].size() + next, Reporter::kBatchSize);
    seen += writes[i];
  }
  EXPECT_EQ("processing file " + longLine + "\r\n", writes.back());
  EXPECT_EQ(all, seen + writes.back());
}

// A line on standard error never overtakes the console lines said before
// it, wherever the console is.
TEST(Reporter, StandardErrorAfterGatheredLines) {
  for (Reporter::Console console :
       {Reporter::Console::kStandardOutput, Reporter::Console::kStandardError}) {
    ConsoleCapture out(1), err(2);
    Reporter reporter("tool");
    reporter.SetConsole(console);
    reporter.GatherConsole();
    reporter.Say("before");
    reporter.Fail("writing", "x.ps", ENOSPC);
    reporter.Say("after");
    reporter.Warn("x.txt", "w");
    const std::string lines = "before\r\nafter\r\n";
    const std::string failures = "tool: writing x.ps: No space left on device\ntool: x.txt: w\n";
    if (console == Reporter::Console::kStandardOutput) {
      EXPECT_EQ(lines, out.Text());
      EXPECT_EQ(failures, err.Text());
    } else {
      EXPECT_EQ("before\r\ntool: writing x.ps: No space left on device\nafter\r\ntool: x.txt: w\n",
                err.Text());
    }
  }
}

// Gathered lines that cannot be written fail as a line does: the error
// is kept from the flush, and ConsoleFailed, which flushes, says so.
TEST(Reporter, GatheredLinesThatFail) {
  ConsoleCapture err(2);
  Reporter reporter("tool");
  {
    Redirected console(1, "/dev/full");
    reporter.GatherConsole();
    reporter.Say("first");
    EXPECT_EQ(0, reporter.consoleError());  // not tried yet
    EXPECT_TRUE(reporter.ConsoleFailed());
  }
  EXPECT_EQ(ENOSPC, reporter.consoleError());
  EXPECT_EQ("tool: writing standard output: No space left on device\n", err.Text());
}

}  // namespace
