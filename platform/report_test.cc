#include "platform/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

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
  reporter.Warn("fax.tif", "held by another process");
  reporter.Warn("fax.tif", "stopped after ", "3 pages");
  reporter.Fail("cannot open", "fax.tif", ENOENT);
  reporter.Complain({"a.ps", " and ", "b.txt", " are the same file"});
  EXPECT_EQ("processing file fax.tif\r\n\r\n", out.Text());
  EXPECT_EQ(
      "tool: fax.tif: held by another process\n"
      "tool: fax.tif: stopped after 3 pages\n"
      "tool: cannot open fax.tif: No such file or directory\n"
      "tool: a.ps and b.txt are the same file\n",
      err.Text());
  EXPECT_EQ(0, reporter.consoleError());
  EXPECT_FALSE(reporter.ConsoleFailed());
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

// A line longer than the buffer goes out whole, in pieces.
TEST(Reporter, LongLineWhole) {
  ConsoleCapture out(1);
  Reporter reporter("tool");
  const std::string name(20000, 'n');
  reporter.Say("processing file ", name);
  EXPECT_EQ("processing file " + name + "\r\n", out.Text());
}

// The first console line that fails is kept with its reason; the lines
// after it are not tried, and the failure is said once at the end.
TEST(Reporter, ConsoleThatFails) {
  ConsoleCapture err(2);
  const int saved = dup(1);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 1);
  Reporter reporter("tool");
  reporter.Say("first");
  const int kept = reporter.consoleError();
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  dup2(fds[1], 1);  // a console that works again
  reporter.Say("second");
  dup2(saved, 1);
  close(saved);
  close(full);
  close(fds[1]);
  char buf[16];
  EXPECT_EQ(0, read(fds[0], buf, sizeof buf));  // nothing was tried
  close(fds[0]);
  EXPECT_EQ(ENOSPC, kept);
  EXPECT_TRUE(reporter.ConsoleFailed());
  EXPECT_EQ("tool: writing standard output: No space left on device\n", err.Text());
}

}  // namespace
