// markglean as a user runs it: command line, files, statuses and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support.h"

using namespace testing_support;

namespace {

const std::vector<std::string> kBanner = {"Markglean - version 1.0",
                                          "this program comes with no warranty"};
const std::vector<std::string> kUsage = {
    "",
    "Purpose:",
    "  extract some marked passages of text from a PostScript(R) file",
    "",
    "Usage:",
    "  reads a PS file from STDIN and creates two files",
    "  (Default: \"SPLITOUT.PS\" and \"SPLITOUT.TXT\"",
    "  Extraction begins when a line beginning with \"<MARKGLEAN>\" is found",
    "  \"<NEWLINE>\" at the beginning of a line will insert a linebreak into the",
    "  extracted text. Any other linebreak will be ignored",
    "  Extraction ends when a line beginning with \"</MARKGLEAN>\" is found",
    "  Extracted text will be written to \"SPLITOUT.TXT\"",
    "  The PS data WITHOUT the extracted text will be written to \"SPLITOUT.PS\"",
    "  Up to 8k of text may be extracted",
    "  The first line of the extract file will contain the pagecount of the PS file",
    "  Warning: the output files will be overwritten at each run",
    "",
    "Parameters:",
    "  [psfilename [txtfilename] ]  optional filename(s)",
    "",
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

RunResult Markglean(const std::vector<std::string>& params, const std::string& input,
                    const std::string& cwd) {
  std::vector<std::string> argv = {MARKGLEAN};
  argv.insert(argv.end(), params.begin(), params.end());
  return RunProgram(argv, input, cwd);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

const std::string kJob =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n"
    "(<MARKGLEAN>) show (Hello,) show (world) show (</MARKGLEAN>) show showpage\n"
    "%%Page: 2 2\n(page two) show showpage\n";

TEST(MarkgleanCli, UsageTextWithStatus1AndNoFiles) {
  for (std::string first : {"?", "/?", "-?", "a?b", "-h", "--help"}) {
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    RunResult r = Markglean({first, "x.txt"}, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(Lines(Join(kBanner, kUsage)), r.out) << first;
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(Exists(dir.Path("SPLITOUT.PS")));
    EXPECT_FALSE(Exists(dir.Path("SPLITOUT.TXT")));
    EXPECT_FALSE(Exists(dir.Path("x.txt")));
  }
}

TEST(MarkgleanCli, OutputNames) {
  struct Case {
    std::vector<std::string> params;
    std::string ps, txt;
  };
  for (const Case& c : {Case{{}, "SPLITOUT.PS", "SPLITOUT.TXT"},
                        Case{{"job.ps"}, "job.ps", "SPLITOUT.TXT"},
                        Case{{"job.ps", "job.txt", "third"}, "job.ps", "job.txt"}}) {
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    RunResult r = Markglean(c.params, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(Lines(Join(kBanner, {"<MARKGLEAN>", "</MARKGLEAN>"})), r.out);
    EXPECT_EQ(
        "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n() show () show () show () show showpage\n"
        "%%Page: 2 2\n(page two) show showpage\n",
        ReadFile(dir.Path(c.ps)));
    EXPECT_EQ("Pages: 2      \r\nHello, world", ReadFile(dir.Path(c.txt)));
    EXPECT_FALSE(Exists(dir.Path("third")));
  }
}

TEST(MarkgleanCli, EmptyInputGivesTheFirstLineAlone) {
  ScratchDir dir;
  WriteFile(dir.Path("SPLITOUT.PS"), "old content");
  RunResult r = Markglean({}, "", dir.dir());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", ReadFile(dir.Path("SPLITOUT.PS")));
  EXPECT_EQ("Pages: 0      \r\n", ReadFile(dir.Path("SPLITOUT.TXT")));
}

// The same job handed over in pieces of irregular sizes through a pipe.
TEST(MarkgleanCli, PiecesOfAnySizeGiveTheSameFiles) {
  ScratchDir dir;
  std::string job;
  for (int i = 0; i < 300; ++i)
    job += "%%Page: " + std::to_string(i) + "\n(<MARKGLEAN>)(line " + std::to_string(i) +
           " \\101\\)) show (</MARKGLEAN>) show\n";
  WriteFile(dir.Path("in.ps"), job);
  RunResult whole = Markglean({"a.ps", "a.txt"}, dir.Path("in.ps"), dir.dir());
  ASSERT_EQ(0, whole.status);
  const std::string cmd = std::string(TRICKLE) + " 7 < in.ps | " + MARKGLEAN + " b.ps b.txt";
  RunResult piped = RunProgram({"/bin/sh", "-c", cmd}, "", dir.dir());
  ASSERT_EQ(0, piped.status);
  EXPECT_EQ(whole.out, piped.out);
  EXPECT_EQ(ReadFile(dir.Path("a.ps")), ReadFile(dir.Path("b.ps")));
  EXPECT_EQ(ReadFile(dir.Path("a.txt")), ReadFile(dir.Path("b.txt")));
  EXPECT_EQ(0u, ReadFile(dir.Path("a.txt")).find("Pages: 300    \r\nline 0 A)"));
}

TEST(MarkgleanCli, PageCountsOfSevenAndEightDigits) {
  struct Case {
    long pages;
    std::string firstLine;
  };
  for (const Case& c : {Case{1000000, "Pages: 1000000\r\n"}, Case{10000000, "Pages: 10000000\r\n"}}) {
    ScratchDir dir;
    const std::string cmd = "yes %%Page: | head -n " + std::to_string(c.pages) + " | " +
                            MARKGLEAN + " out.ps out.txt";
    RunResult r = RunProgram({"/bin/sh", "-c", cmd}, "", dir.dir());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.firstLine, ReadFile(dir.Path("out.txt")));
  }
}

// A count too long for its field widens the first line; the text file
// still never grows past 8192 bytes.
TEST(MarkgleanCli, WideCountKeepsTheTextFileWithinItsLimit) {
  ScratchDir dir;
  std::string marked = "(<MARKGLEAN>)";
  for (int i = 0; i < 5000; ++i) marked += "(a)";  // fills the text file to 8192 bytes
  WriteFile(dir.Path("marked.ps"), marked);
  const std::string cmd = "{ cat marked.ps; yes %%Page: | head -n 10000000; } | " +
                          std::string(MARKGLEAN) + " out.ps out.txt";
  RunResult r = RunProgram({"/bin/sh", "-c", cmd}, "", dir.dir());
  EXPECT_EQ(0, r.status);
  const std::string txt = ReadFile(dir.Path("out.txt"));
  EXPECT_EQ(8192u, txt.size());
  EXPECT_EQ("Pages: 10000000\r\na a a", txt.substr(0, 22));
  EXPECT_EQ("a a", txt.substr(8189));  // the separating space at the end fell off
}

TEST(MarkgleanCli, OutputHeldByAnotherProcessIsNeitherOpenedNorEmptied) {
  for (const char* held : {"SPLITOUT.PS", "SPLITOUT.TXT"}) {
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    WriteFile(dir.Path(held), "held by another run");
    RunResult r;
    {
      FlockHolder holder(dir.Path(held));
      r = Markglean({}, dir.Path("in.ps"), dir.dir());
    }
    EXPECT_EQ(1, r.status) << held;
    EXPECT_EQ("held by another run", ReadFile(dir.Path(held)));
  }
}

TEST(MarkgleanCli, OneNameForBothOutputs) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob);
  WriteFile(dir.Path("same"), "old content");
  RunResult r = Markglean({"same", "same"}, dir.Path("in.ps"), dir.dir());
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(Lines(kBanner), r.out);
  EXPECT_EQ("", ReadFile(dir.Path("same")));
}

TEST(MarkgleanCli, InputNamedAsOutputIsRefusedBeforeAnythingIsEmptied) {
  struct Case {
    std::vector<std::string> params;
    std::string input;  // the file given as standard input
    std::string named;  // the output name that leads to it
  };
  for (const Case& c : {Case{{}, "SPLITOUT.PS", "SPLITOUT.PS"},
                        Case{{"other.ps"}, "SPLITOUT.TXT", "SPLITOUT.TXT"},
                        Case{{"job.ps", "./job.ps"}, "job.ps", "job.ps"},
                        Case{{"x.ps", "link.txt"}, "job.ps", "link.txt"}}) {
    ScratchDir dir;
    WriteFile(dir.Path(c.input), kJob);
    symlink(c.input.c_str(), dir.Path("link.txt").c_str());
    RunResult r = Markglean(c.params, dir.Path(c.input), dir.dir());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(Lines(Join(kBanner, {"standard input is the output file " + c.named})), r.out);
    EXPECT_EQ(kJob, ReadFile(dir.Path(c.input)));
  }
}

TEST(MarkgleanCli, OutputsThatCannotBeOpenedOrWritten) {
  struct Case {
    std::vector<std::string> params;
    int status;
  };
  for (const Case& c : {Case{{"missing/out.ps"}, 1},
                        Case{{"out.ps", "missing/out.txt"}, 1},
                        Case{{"/dev/full"}, 3},
                        Case{{"out.ps", "/dev/full"}, 3}}) {
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    RunResult r = Markglean(c.params, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(c.status, r.status) << c.params.back();
  }
  // A job too big for any buffer fails at a write, not only at the close.
  ScratchDir dir;
  std::string big;
  while (big.size() < 300000) big += kJob;
  WriteFile(dir.Path("in.ps"), big);
  EXPECT_EQ(3, Markglean({"/dev/full"}, dir.Path("in.ps"), dir.dir()).status);
}

// The marker lines are output too: when they cannot be written, the run
// does not end as a success, and both files are complete all the same.
TEST(MarkgleanCli, FullStandardOutput) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob);
  RunResult r = RunProgram({"/bin/sh", "-c", std::string(MARKGLEAN) + " < in.ps > /dev/full"}, "",
                           dir.dir());
  EXPECT_EQ(3, r.status);
  EXPECT_EQ("Pages: 2      \r\nHello, world", ReadFile(dir.Path("SPLITOUT.TXT")));
}

TEST(MarkgleanCli, ClosedStandardInputIsAFailedRead) {
  ScratchDir dir;
  RunResult r = RunProgram({"/bin/sh", "-c", std::string(MARKGLEAN) + " <&-"}, "", dir.dir());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(Lines(Join(kBanner, {"9"})), r.out);  // EBADF
  EXPECT_EQ("", ReadFile(dir.Path("SPLITOUT.TXT")));
}

TEST(MarkgleanCli, DirectoryAsInputPrintsTheReturnCode) {
  ScratchDir dir;
  RunResult r = Markglean({}, dir.dir(), dir.dir());
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(Lines(Join(kBanner, {"21"})), r.out);  // EISDIR
  EXPECT_EQ("", ReadFile(dir.Path("SPLITOUT.TXT")));
}

}  // namespace
