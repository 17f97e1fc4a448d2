// markglean as a user runs it: command line, files, statuses and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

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
    "Options:",
    "  -q, --quiet    only warnings and failures, on standard error",
    "      --strict   fail, and stop the copy, where marked text may be missed",
    "  -h, --help     show this text",
    "      --version  show the version",
    "  --             end the options: every parameter after it is a name",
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

const std::string kCopy =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n() show () show () show () show showpage\n"
    "%%Page: 2 2\n(page two) show showpage\n";
const std::string kText = "Pages: 2      \r\nHello, world";

// Every option is listed; asked for, the text is no failure.
TEST(MarkgleanCli, UsageTextWithStatus0AndNoFiles) {
  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> out;
  };
  const std::vector<std::string> full = Join(kBanner, kUsage);
  for (const Case& c :
       {Case{{"?", "x.txt"}, full}, Case{{"/?", "x.txt"}, full}, Case{{"-?", "x.txt"}, full},
        Case{{"-h", "x.txt"}, full}, Case{{"--help", "x.txt"}, full},
        Case{{"x.ps", "x.txt", "-h"}, full}, Case{{"-q", "-h"}, kUsage}, Case{{"-qh", "x"}, kUsage},
        Case{{"--he", "x"}, full}}) {
    SCOPED_TRACE(c.params[0] + " " + c.params[1]);
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    RunResult r = Markglean(c.params, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(Lines(c.out), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_FALSE(Exists(dir.Path("SPLITOUT.PS")));
    EXPECT_FALSE(Exists(dir.Path("SPLITOUT.TXT")));
    EXPECT_FALSE(Exists(dir.Path("x.ps")));
    EXPECT_FALSE(Exists(dir.Path("x.txt")));
  }
}

// --version answers, and an option not known or a third name is refused,
// before any file is looked at: none is created, none emptied.
TEST(MarkgleanCli, VersionAndUnknownOptions) {
  struct Case {
    std::vector<std::string> params;
    int status;
    std::string out, err;
  };
  const std::string version = "markglean 1.0 (faxprint " FAXPRINT_VERSION ")\r\n";
  const std::string hint = "Try 'markglean --help' for more information.\n";
  const Case cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-q", "out.ps", "--version"}, 0, version, ""},
      {{"--version", "--bogus"}, 0, version, ""},
      {{"--bogus"}, 1, "", "markglean: --bogus: unknown option\n" + hint},
      {{"out.ps", "out.txt", "-x"}, 1, "", "markglean: -x: unknown option\n" + hint},
      {{"-qx"}, 1, "", "markglean: -x: unknown option\n" + hint},
      {{"--quiet=no", "out.ps"}, 1, "", "markglean: --quiet=no: unknown option\n" + hint},
      {{"--bogus", "--version"}, 1, "", "markglean: --bogus: unknown option\n" + hint},
      {{"out.ps", "out.txt", "third"}, 1, "", "markglean: third: extra operand\n" + hint},
      {{"-q", "out.ps", "out.txt", "--", "-x"}, 1, "", "markglean: -x: extra operand\n" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    WriteFile(dir.Path("out.ps"), "old copy");
    RunResult r = Markglean(c.params, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ("old copy", ReadFile(dir.Path("out.ps")));
    for (const char* name : {"out.txt", "SPLITOUT.PS", "SPLITOUT.TXT", "--bogus", "-x", "third"})
      EXPECT_FALSE(Exists(dir.Path(name))) << name;
  }
}

// Names after -- are names, whatever they look like.
TEST(MarkgleanCli, NamesAfterDoubleDash) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob);
  RunResult r = Markglean({"--", "-h", "--version"}, dir.Path("in.ps"), dir.dir());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kCopy, ReadFile(dir.Path("-h")));
  EXPECT_EQ(kText, ReadFile(dir.Path("--version")));
}

TEST(MarkgleanCli, OutputNames) {
  struct Case {
    std::vector<std::string> params;
    std::string ps, txt;
    bool quiet = false;
  };
  for (const Case& c :
       {Case{{}, "SPLITOUT.PS", "SPLITOUT.TXT"}, Case{{"job.ps"}, "job.ps", "SPLITOUT.TXT"},
        Case{{"-q", "job.ps"}, "job.ps", "SPLITOUT.TXT", true},
        Case{{"job.ps", "--quiet"}, "job.ps", "SPLITOUT.TXT", true}}) {
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    RunResult r = Markglean(c.params, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.quiet ? "" : Lines(Join(kBanner, {"<MARKGLEAN>", "</MARKGLEAN>"})), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(
        "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n() show () show () show () show showpage\n"
        "%%Page: 2 2\n(page two) show showpage\n",
        ReadFile(dir.Path(c.ps)));
    EXPECT_EQ("Pages: 2      \r\nHello, world", ReadFile(dir.Path(c.txt)));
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
  for (const Case& c :
       {Case{1000000, "Pages: 1000000\r\n"}, Case{10000000, "Pages: 10000000\r\n"}}) {
    ScratchDir dir;
    const std::string cmd =
        "yes %%Page: | head -n " + std::to_string(c.pages) + " | " + MARKGLEAN + " out.ps out.txt";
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
  EXPECT_EQ(4, r.status);  // the region never closes
  const std::string txt = ReadFile(dir.Path("out.txt"));
  EXPECT_EQ(8192u, txt.size());
  EXPECT_EQ("Pages: 10000000\r\na a a", txt.substr(0, 22));
  EXPECT_EQ("a a", txt.substr(8189));  // the separating space at the end fell off
}

// Where marked text went, or may have been missed, is named on standard
// error. A region left open ends with 4 in every run; with --strict, a
// string literal that never closes ends with 5, MARKGLEAN in no marker
// that acted with 6, page comments without a page counted with 7, the
// first of them in that order, and the copy ends before the bytes that
// may carry marked text that was not read.
TEST(MarkgleanCli, SaysWhereMarkedTextStayedOrMayHaveBeenMissed) {
  std::string many = "(<MARKGLEAN>)";
  for (int i = 0; i < 2000; ++i) many += "(abcdefghi)";  // 817 fit
  const std::string tooLong = "(<MARKGLEAN>)(" + std::string(8177, 'a') + ")";
  const std::string fullLine =
      "markglean: out.txt: 1183 marked literals did not fit and stayed in the copy\n";
  const std::string openLine =
      "markglean: standard input: ends inside a marked region, without </MARKGLEAN>\n";
  const std::string region = "(<MARKGLEAN>)(To: Jane)(</MARKGLEAN>) show\n";
  const std::string longString = "(" + std::string(70000, 'a') + ")";
  std::string numbers;
  while (numbers.size() < 9000) numbers += "12 ";
  struct Case {
    const char* name;
    std::string job, err;
    int status, strictStatus;
    std::string strictCopy;  // "=" for the copy of a run without --strict
  };
  const Case cases[] = {
      {"a job that closes all", kJob, "", 0, 0, "="},
      {"text that does not fit", many + "(</MARKGLEAN>)", fullLine, 0, 0, "="},
      {"a literal too long for the text file", tooLong + "(</MARKGLEAN>)",
       "markglean: out.txt: 1 marked literal did not fit and stayed in the copy\n", 0, 0, "="},
      {"a region left open", "(<MARKGLEAN>)(a)", openLine, 4, 4, "="},
      {"a region left open, text that does not fit", many, fullLine + openLine, 4, 4, "="},
      {"a literal that never closes", "(a) show\n(never closed\n" + region,
       "markglean: standard input: a string literal at offset 9 never closes\n"
       "markglean: standard input: MARKGLEAN at offset 25 is in no marker that acted\n",
       0, 5, "(a) show\n"},
      {"a literal longer than any string", "(a) show\n" + longString + region,
       "markglean: standard input: a string literal at offset 9 runs past 65535 bytes\n", 0, 5,
       "(a) show\n"},
      {"MARKGLEAN in data", "x currentfile /ASCII85Decode filter\n" + region + "~>\n" + region,
       "markglean: standard input: MARKGLEAN at offset 38 is in no marker that acted\n", 0, 6,
       "x currentfile /ASCII85Decode filter\n(<"},
      {"an array too long to read as kerned text",
       "(a) show\n[(<M)" + numbers + "(ARKGLEAN>)] TJ\n" + region,
       "markglean: standard input: an array of strings at offset 9 runs past 8192 bytes, too long "
       "to read as kerned text\n"
       "markglean: standard input: MARKGLEAN at offset 10 is in no marker that acted\n",
       0, 5, "(a) show\n"},
      {"a keyword split across literals of their own", "(a) show (<M)Tj (ARKGLEAN>)Tj\n" + region,
       "markglean: standard input: MARKGLEAN at offset 9 is in no marker that acted\n", 0, 6,
       "(a) show (<M)Tj "},
      {"MARKGLEAN in a literal that is no marker", "(a) show (see <MARKGLEAN>) show\n" + region,
       "markglean: standard input: MARKGLEAN at offset 15 is in no marker that acted\n", 0, 6,
       "(a) show "},
      {"a region left open after MARKGLEAN in a comment", "% MARKGLEAN\n(<MARKGLEAN>)(a)",
       "markglean: standard input: ends inside a marked region, without </MARKGLEAN>\n"
       "markglean: standard input: MARKGLEAN at offset 2 is in no marker that acted\n",
       4, 4, "% "},
      {"page comments of an embedded document only",
       "%%BeginDocument: a.eps\n%%Page: 1 1\n%%EndDocument\n" + region,
       "markglean: standard input: has %%Page: comments, but no page counted\n", 0, 7, "="},
      {"%%Page: that begins no line", "(%%Page: 1 1) show\n" + region, "", 0, 0, "="},
      {"pages of the job and of an embedded document",
       "%%Page: 1 1\n%%BeginDocument: a.eps\n%%Page: 1 1\n%%EndDocument\n" + region, "", 0, 0, "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), c.job);
    RunResult r = Markglean({"out.ps", "out.txt"}, dir.Path("in.ps"), dir.dir());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
    const std::string copy = ReadFile(dir.Path("out.ps"));
    const std::string text = ReadFile(dir.Path("out.txt"));
    ScratchDir strictDir;
    RunResult strict =
        Markglean({"--strict", "out.ps", "out.txt"}, dir.Path("in.ps"), strictDir.dir());
    EXPECT_EQ(c.strictStatus, strict.status);
    EXPECT_EQ(c.err, strict.err);
    const std::string strictCopy = ReadFile(strictDir.Path("out.ps"));
    EXPECT_TRUE((c.strictCopy == "=" ? copy : c.strictCopy) == strictCopy);
    EXPECT_EQ(text, ReadFile(strictDir.Path("out.txt")));
    // From a pipe, in pieces that part MARKGLEAN anywhere: the same.
    const std::string cmd = std::string(TRICKLE) + " 3 < in.ps | " + MARKGLEAN +
                            " --strict p.ps p.txt > /dev/null 2> p.err";
    EXPECT_EQ(c.strictStatus, RunProgram({"/bin/sh", "-c", cmd}, "", dir.dir()).status);
    EXPECT_TRUE(strictCopy == ReadFile(dir.Path("p.ps")));
  }
}

// The copy's reader gets what is final while the producer pauses, not
// once a block has gathered; the literal still open waits for its end.
TEST(MarkgleanCli, CopyWrittenAsTheJobArrives) {
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);
  Spawned s = Spawn({MARKGLEAN, "t.ps", "t.txt"}, dir.dir());
  const std::string part = "%!PS\n(<MARKGLEAN>) show (To: Jane) show (Fax";
  ASSERT_EQ(static_cast<ssize_t>(part.size()), write(s.in, part.data(), part.size()));
  const std::string final = "%!PS\n() show () show ";
  std::string seen;
  for (int i = 0; i < 3000 && seen != final; ++i) {
    usleep(10000);
    seen = Exists(dir.Path("t.ps")) ? ReadFile(dir.Path("t.ps")) : "";
  }
  EXPECT_EQ(final, seen);  // the input is still open
  const std::string rest = " 12) show (</MARKGLEAN>) show\n";
  ASSERT_EQ(static_cast<ssize_t>(rest.size()), write(s.in, rest.data(), rest.size()));
  close(s.in);
  s.in = -1;
  const std::string console = Lines(Join(kBanner, {"<MARKGLEAN>", "</MARKGLEAN>"}));
  EXPECT_EQ(console, ReadUntil(s.out, console, 30));
  EXPECT_EQ(0, s.Wait());
  EXPECT_EQ("%!PS\n() show () show () show () show\n", ReadFile(dir.Path("t.ps")));
  EXPECT_EQ("Pages: 0      \r\nTo: Jane Fax 12", ReadFile(dir.Path("t.txt")));
}

// A read that fails leaves the copy written up to its last final byte.
TEST(MarkgleanCli, FailedReadKeepsTheCopySoFar) {
  if (std::string(FAULTSHIM).empty()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob + "(still open");
  RunOptions options;
  options.input = dir.Path("in.ps");
  options.cwd = dir.dir();
  options.env = ShimEnv(FAULTSHIM, "read", 2);  // the read after the whole job
  RunResult r = RunWith({MARKGLEAN, "out.ps", "out.txt"}, options);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(Lines(Join(kBanner, {"<MARKGLEAN>", "</MARKGLEAN>", "5"})), r.out);
  EXPECT_EQ("markglean: reading standard input: Input/output error\n", r.err);
  EXPECT_EQ(kCopy, ReadFile(dir.Path("out.ps")));
  EXPECT_EQ("", ReadFile(dir.Path("out.txt")));
}

// The job of TwoFiles run with a console that works: what the files hold.
struct Outputs {
  std::string ps, txt;
};
Outputs Reference(const std::string& job) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), job);
  EXPECT_EQ(0, Markglean({"ref.ps", "ref.txt"}, dir.Path("in.ps"), dir.dir()).status);
  return {ReadFile(dir.Path("ref.ps")), ReadFile(dir.Path("ref.txt"))};
}

std::string MarkerPairs(int n) {
  std::string job;
  for (int i = 0; i < n; ++i) job += "(<MARKGLEAN>)(x" + std::to_string(i) + ")(</MARKGLEAN>)\n";
  return job;
}

// A console whose reader has gone stops nothing: both files are complete
// and the status says the console lines were lost.
TEST(MarkgleanCli, ConsoleWithoutReader) {
  for (const std::string& job :
       {std::string("(<MARKGLEAN>)(x)(</MARKGLEAN>)"), MarkerPairs(6000)}) {
    const Outputs expected = Reference(job);
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), job);
    RunOptions options;
    options.input = dir.Path("in.ps");
    options.cwd = dir.dir();
    options.outputWithoutReader = true;
    RunResult r = RunWith({MARKGLEAN, "a.ps", "b.txt"}, options);
    EXPECT_EQ(3, r.status);
    EXPECT_EQ(expected.ps, ReadFile(dir.Path("a.ps")));
    EXPECT_EQ(expected.txt, ReadFile(dir.Path("b.txt")));
  }
}

// The reader takes the first byte and goes, while markglean is still
// waiting for its input.
TEST(MarkgleanCli, ConsoleReaderGoneMidRun) {
  const std::string job = MarkerPairs(6000);
  const Outputs expected = Reference(job);
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);  // a markglean killed by it must not take the test along
  Spawned s = Spawn({MARKGLEAN, "a.ps", "b.txt"}, dir.dir());
  if (ReadUntil(s.out, "M", 30).empty()) {  // the banner's first byte
    kill(s.pid, SIGKILL);
    s.Wait();
    FAIL() << "no console line while the input is open";
  }
  close(s.out);
  s.out = -1;
  ASSERT_EQ(static_cast<ssize_t>(job.size()), write(s.in, job.data(), job.size()));
  EXPECT_EQ(3, s.Wait());
  EXPECT_EQ(expected.ps, ReadFile(dir.Path("a.ps")));
  EXPECT_EQ(expected.txt, ReadFile(dir.Path("b.txt")));
}

// Each console line goes out as it occurs, not when the run ends.
TEST(MarkgleanCli, ConsoleLinesAsTheyOccur) {
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);
  Spawned s = Spawn({MARKGLEAN, "t.ps", "t.txt"}, dir.dir());
  const std::string start = "(<MARKGLEAN>) show\n";
  ASSERT_EQ(static_cast<ssize_t>(start.size()), write(s.in, start.data(), start.size()));
  const std::string expected = Lines(Join(kBanner, {"<MARKGLEAN>"}));
  // The input is still open: the line can only come from a run in progress.
  EXPECT_EQ(expected, ReadUntil(s.out, expected, 30));
  ASSERT_EQ(3, write(s.in, "(x)", 3));
  EXPECT_EQ(4, s.Wait());  // the region never closes
  EXPECT_EQ("Pages: 0      \r\nx", ReadFile(dir.Path("t.txt")));
}

// Outputs that are no regular files: a pipe as the copy, shared devices,
// a symlink to a file not yet there, a size limit.
TEST(MarkgleanCli, OutputsOfEveryKind) {
  std::string job;
  while (job.size() < 300000) job += kJob;
  struct Case {
    const char* name;
    std::string command;  // run by sh in the scratch folder, job.ps there
    int status;
  };
  const std::string mg = MARKGLEAN;
  const Case cases[] = {
      // The copy's reader goes after one byte: markglean must see its end.
      {"copy to a pipe whose reader goes",
       "{ timeout 60 " + mg +
           " /dev/fd/3 t.txt 3>&1 >/dev/null < job.ps; echo $? > status; }"
           " | head -c1 > /dev/null; exit $(cat status)",
       3},
      {"standard output to a pipe whose reader goes",
       "{ timeout 60 " + mg +
           " - t.txt < job.ps 2>/dev/null; echo $? > status; }"
           " | head -c1 > /dev/null; exit $(cat status)",
       3},
      {"/dev/null as the job and the copy",
       mg + " /dev/null t.txt < /dev/null > /dev/null && printf 'Pages: 0      \\r\\n' | cmp -s - "
            "t.txt",
       0},
      {"symlink to a missing file",
       "ln -s made.ps link.ps && timeout 60 " + mg +
           " link.ps t.txt < job.ps > /dev/null && cmp -s made.ps ref.ps",
       0},
      {"file size limit",
       "ulimit -f 8; " + mg +
           " big.ps t.txt < job.ps > out; s=$?;"
           " grep -q 'Markglean - version' out || exit 99; exit $s",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("job.ps"), job);
    ASSERT_EQ(0, Markglean({"ref.ps", "ref.txt"}, dir.Path("job.ps"), dir.dir()).status);
    RunResult r = RunProgram({"/bin/sh", "-c", c.command}, "", dir.dir());
    EXPECT_EQ(c.status, r.status) << r.err;
  }
}

// markglean run on the job in `input` with its standard output a socket
// that keeps each write apart: the writes, in order, and the status. With
// `packet` set, the job comes the same way: all of it waiting before
// markglean starts, in pieces of that size that its reads return one by
// one.
struct Writes {
  std::vector<std::string> writes;
  int status = -1;
};
Writes WritesOf(const std::vector<std::string>& params, const std::string& input,
                const std::string& cwd, std::size_t packet = 0) {
  Writes w;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return w;
  int job[2] = {-1, -1};
  if (packet > 0) {
    const std::string bytes = ReadFile(input);
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, job) != 0) return w;
    for (std::size_t at = 0; at < bytes.size(); at += packet) {
      const std::size_t n = std::min(packet, bytes.size() - at);
      if (send(job[0], bytes.data() + at, n, MSG_DONTWAIT) != static_cast<ssize_t>(n)) return w;
    }
    close(job[0]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> argv = {MARKGLEAN};
    argv.insert(argv.end(), params.begin(), params.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int in = packet > 0 ? job[1] : open(input.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    close(ends[0]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(ends[1]);
  if (packet > 0) close(job[1]);
  char buf[1 << 17];
  for (ssize_t n; (n = recv(ends[0], buf, sizeof buf, 0)) > 0;)
    w.writes.emplace_back(buf, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) w.status = WEXITSTATUS(status);
  return w;
}

// The console lines of a job with many markers leave in batches of whole
// lines, each no larger than a pipe takes in one piece, and far fewer
// than the lines.
TEST(MarkgleanCli, ConsoleLinesInBatchesOfWholeLines) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), MarkerPairs(6000));
  const Writes w = WritesOf({"a.ps", "a.txt"}, dir.Path("in.ps"), dir.dir());
  EXPECT_EQ(0, w.status);
  std::vector<std::string> lines = kBanner;
  for (int i = 0; i < 6000; ++i) lines.insert(lines.end(), {"<MARKGLEAN>", "</MARKGLEAN>"});
  std::string seen;
  for (const std::string& write : w.writes) {
    EXPECT_LE(write.size(), 4096u);
    EXPECT_TRUE(write.ends_with("\r\n"));
    seen += write;
  }
  EXPECT_EQ(Lines(lines), seen);
  EXPECT_LT(w.writes.size(), lines.size() / 10);
}

// A job read from a file, whose reads come back full, reaches a copy on
// standard output in writes of 64 KiB, the rest in one write at the end;
// and so does one whose reads come back short while more of it is waiting
// already, as from a producer that writes small pieces faster than
// markglean reads: only a producer that pauses has what is final written
// early.
TEST(MarkgleanCli, CopyLeavesIn64KiBWrites) {
  ScratchDir dir;
  std::string job;
  for (int i = 0; job.size() < 150000; ++i)
    job += "(line " + std::to_string(i) + " \\(x\\)) s\n" + (i % 50 == 0 ? kJob : "");
  WriteFile(dir.Path("in.ps"), job);
  ASSERT_EQ(0, Markglean({"ref.ps", "ref.txt"}, dir.Path("in.ps"), dir.dir()).status);
  // Ten pieces: as many as a socket holds before its reader takes one.
  for (std::size_t packet : {0, 16384}) {
    SCOPED_TRACE(packet == 0 ? "from a file" : "in waiting pieces of 16 KiB");
    const Writes w = WritesOf({"-q", "-", "t.txt"}, dir.Path("in.ps"), dir.dir(), packet);
    EXPECT_EQ(0, w.status);
    ASSERT_GT(w.writes.size(), 1u);
    std::string copy;
    for (std::size_t i = 0; i < w.writes.size(); ++i) {
      if (i + 1 < w.writes.size()) {
        EXPECT_EQ(65536u, w.writes[i].size()) << "write " << i;
      }
      copy += w.writes[i];
    }
    EXPECT_TRUE(ReadFile(dir.Path("ref.ps")) == copy);
  }
}

// "-" puts an output on standard output, and an output that is the file
// standard output leads to sends the console lines to standard error, so
// that they never land in the copy; a device such as /dev/null is shared.
TEST(MarkgleanCli, StandardOutputAsAnOutput) {
  struct Case {
    const char* name;
    std::string command;  // run by sh in the scratch folder
    int status;
    std::string out, err;                                    // standard output and standard error
    std::vector<std::pair<std::string, std::string>> after;  // file, content
  };
  const std::string mg = MARKGLEAN;
  const std::string console = Lines(Join(kBanner, {"<MARKGLEAN>", "</MARKGLEAN>"}));
  const std::string banner = Lines(kBanner);
  const std::vector<Case> cases = {
      {"the copy", mg + " - out.txt < in.ps", 0, kCopy, console, {{"out.txt", kText}}},
      {"the text file", mg + " out.ps - < in.ps", 0, kText, console, {{"out.ps", kCopy}}},
      {"quiet", mg + " -q - out.txt < in.ps", 0, kCopy, "", {{"out.txt", kText}}},
      {"after --", mg + " -- - out.txt < in.ps", 0, kCopy, console, {{"out.txt", kText}}},
      {"appended to, not emptied",
       "echo old > r.ps; " + mg + " - out.txt < in.ps >> r.ps",
       0,
       "",
       console,
       {{"r.ps", "old\n" + kCopy}}},
      {"/dev/stdout to a file",
       mg + " /dev/stdout out.txt < in.ps > r.ps",
       0,
       "",
       console,
       {{"r.ps", kCopy}, {"out.txt", kText}}},
      {"the file that > opened, by its name",
       mg + " r.ps out.txt < in.ps > r.ps",
       0,
       "",
       console,
       {{"r.ps", kCopy}}},
      {"/dev/stdout for the text file, to a pipe",
       mg + " out.ps /dev/stdout < in.ps | cat",
       0,
       kText,
       console,
       {{"out.ps", kCopy}}},
      {"/dev/null for the copy and the console",
       mg + " /dev/null out.txt < in.ps > /dev/null",
       0,
       "",
       "",
       {{"out.txt", kText}}},
      {"both outputs",
       mg + " - - < in.ps",
       1,
       "",
       banner + "markglean: standard output and standard output are the same file\n",
       {}},
      {"both outputs, one through /dev/stdout",
       mg + " - /dev/stdout < in.ps > r.ps",
       1,
       "",
       banner + "markglean: standard output and /dev/stdout are the same file\n",
       {}},
      {"closed",
       mg + " - out.txt < in.ps >&-",
       1,
       "",
       banner + "markglean: writing standard output: Bad file descriptor\n",
       {{"out.txt", "old text"}}},
      {"full",
       mg + " - out.txt < in.ps > /dev/full",
       3,
       "",
       console + "markglean: writing standard output: No space left on device\n",
       {{"out.txt", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    WriteFile(dir.Path("out.txt"), "old text");
    RunResult r = RunProgram({"/bin/sh", "-c", c.command}, "", dir.dir());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    for (const auto& [file, content] : c.after)
      EXPECT_EQ(content, ReadFile(dir.Path(file))) << file;
  }
}

// A device is shared as the system shares it: two jobs sending their
// copies to /dev/null do not shut each other out.
TEST(MarkgleanCli, DevNullHeldElsewhere) {
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob);
  FlockHolder holder("/dev/null");
  RunResult r = Markglean({"/dev/null", "t.txt"}, dir.Path("in.ps"), dir.dir());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Pages: 2      \r\nHello, world", ReadFile(dir.Path("t.txt")));
}

// A protection of the kernel for sticky folders that all can write to
// (fs.protected_regular, fs.protected_fifos), on for as long as the object
// lives. The files it guards are given to another user, which takes root;
// where the protection is off, it is turned on, as most systems have it,
// and back off at the end. skipped() says why a case cannot run.
class KernelProtection {
 public:
  explicit KernelProtection(const std::string& setting) : path_("/proc/sys/fs/" + setting) {
    const std::string value = ReadFile(path_);
    if (value.empty()) {
      skipped_ = "cannot read " + path_;
    } else if (geteuid() != 0) {
      skipped_ = "only root can give a file to another user";
    } else if (value[0] == '0') {
      if (!Set("1")) {
        skipped_ = path_ + " is 0 and cannot be set: " + std::strerror(errno);
      } else {
        raised_ = true;
      }
    }
  }
  ~KernelProtection() {
    if (raised_) Set("0");
  }
  KernelProtection(const KernelProtection&) = delete;
  KernelProtection& operator=(const KernelProtection&) = delete;
  const std::string& skipped() const { return skipped_; }

 private:
  bool Set(const char* value) {
    const int fd = open(path_.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool done = write(fd, value, 1) == 1;
    const int error = errno;
    close(fd);
    errno = error;
    return done;
  }

  std::string path_;
  std::string skipped_;
  bool raised_ = false;
};

// Every failure says on standard error what failed and why, and a run that
// is refused (1) or cannot read at all (2) empties nothing.
TEST(MarkgleanCli, FailuresSayWhatFailedAndEmptyNothing) {
  struct Case {
    const char* name;
    std::string command;  // run by sh in the scratch folder
    int status;
    std::vector<std::string> console;  // the lines after the banner
    std::string err;
    std::vector<std::pair<std::string, std::string>> after;  // file, content
    std::string held = "";                                   // a file flock(1) holds meanwhile
    bool native = false;               // an emulator needs more descriptors than the case leaves
    const char* protection = nullptr;  // the kernel setting in /proc/sys/fs the case needs
  };
  const std::string mg = MARKGLEAN;
  const std::pair<std::string, std::string> oldCopy = {"out.ps", "old copy"};
  const std::pair<std::string, std::string> oldText = {"out.txt", "old text"};
  const std::vector<std::string> markers = {"<MARKGLEAN>", "</MARKGLEAN>"};
  const std::vector<Case> cases = {
      {"one name twice",
       mg + " out.ps out.ps < in.ps",
       1,
       {},
       "markglean: out.ps and out.ps are the same file\n",
       {oldCopy}},
      {"a symlink to the other",
       mg + " out.ps link.txt < in.ps",
       1,
       {},
       "markglean: out.ps and link.txt are the same file\n",
       {oldCopy}},
      {"a missing folder for the copy",
       mg + " missing/out.ps < in.ps",
       1,
       {},
       "markglean: cannot create missing/out.ps: No such file or directory\n",
       {oldCopy, oldText}},
      {"a missing folder for the text file",
       mg + " out.ps missing/out.txt < in.ps",
       1,
       {},
       "markglean: cannot create missing/out.txt: No such file or directory\n",
       {oldCopy}},
      {"a folder",
       mg + " out.ps folder < in.ps",
       1,
       {},
       "markglean: cannot create folder: Is a directory\n",
       {oldCopy}},
      // The leak checker of a sanitizer build needs descriptors of its own.
      {"too few descriptors",
       "exec < in.ps; ulimit -n 4; ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
       "exec " +
           mg + " out.ps out.txt",
       1,
       {},
       "markglean: cannot create out.txt: Too many open files\n",
       {oldCopy, oldText},
       "",
       true},
      {"the copy held by another process",
       mg + " out.ps out.txt < in.ps",
       1,
       {},
       "markglean: out.ps: held by another process\n",
       {oldCopy, oldText},
       "out.ps"},
      {"the text file held by another process",
       mg + " out.ps out.txt < in.ps",
       1,
       {},
       "markglean: out.txt: held by another process\n",
       {oldCopy, oldText},
       "out.txt"},
      {"the default copy held",
       "cp in.ps SPLITOUT.PS; " + mg + " < in.ps",
       1,
       {},
       "markglean: SPLITOUT.PS: held by another process\n",
       {{"SPLITOUT.PS", kJob}},
       "SPLITOUT.PS"},
      {"no standard input",
       mg + " out.ps out.txt <&-",
       2,
       {"9"},
       "markglean: reading standard input: Bad file descriptor\n",
       {oldCopy, oldText}},
      {"a folder as standard input",
       mg + " out.ps out.txt < folder",
       2,
       {"21"},
       "markglean: reading standard input: Is a directory\n",
       {oldCopy, oldText}},
      {"standard input is the copy",
       mg + " in.ps out.txt < in.ps",
       1,
       {"standard input is the output file in.ps"},
       "markglean: in.ps: is standard input\n",
       {{"in.ps", kJob}, oldText}},
      {"standard input is the text file",
       mg + " out.ps ./in.ps < in.ps",
       1,
       {"standard input is the output file ./in.ps"},
       "markglean: ./in.ps: is standard input\n",
       {{"in.ps", kJob}, oldCopy}},
      {"standard input is an output through a symlink",
       mg + " x.ps link.txt < out.ps",
       1,
       {"standard input is the output file link.txt"},
       "markglean: link.txt: is standard input\n",
       {oldCopy}},
      {"standard input is the default copy",
       "cp in.ps SPLITOUT.PS; " + mg + " < SPLITOUT.PS",
       1,
       {"standard input is the output file SPLITOUT.PS"},
       "markglean: SPLITOUT.PS: is standard input\n",
       {{"SPLITOUT.PS", kJob}}},
      {"standard input is the default text file",
       "cp in.ps SPLITOUT.TXT; " + mg + " other.ps < SPLITOUT.TXT",
       1,
       {"standard input is the output file SPLITOUT.TXT"},
       "markglean: SPLITOUT.TXT: is standard input\n",
       {{"SPLITOUT.TXT", kJob}}},
      // A pipe that is also an output would feed the copy back to markglean,
      // which would wait on its own pipe for ever. cat may find the pipe
      // gone once markglean has refused: what it says of that is its own.
      {"a pipe as standard input and as the copy",
       "cat in.ps 2>/dev/null | timeout 20 " + mg + " /dev/stdin out.txt",
       1,
       {"standard input is the output file /dev/stdin"},
       "markglean: /dev/stdin: is standard input\n",
       {oldCopy, oldText}},
      {"a pipe as standard input and as the text file",
       "cat in.ps 2>/dev/null | timeout 20 " + mg + " out.ps /dev/fd/0",
       1,
       {"standard input is the output file /dev/fd/0"},
       "markglean: /dev/fd/0: is standard input\n",
       {oldCopy, oldText}},
      {"a pipe as standard input and as the copy, through /proc",
       "cat in.ps 2>/dev/null | timeout 20 " + mg + " /proc/self/fd/0 out.txt",
       1,
       {"standard input is the output file /proc/self/fd/0"},
       "markglean: /proc/self/fd/0: is standard input\n",
       {oldCopy, oldText}},
      {"a FIFO as standard input and as the text file",
       "mkfifo fifo && { cat in.ps > fifo 2>/dev/null & } && timeout 20 " + mg +
           " out.ps fifo < fifo",
       1,
       {"standard input is the output file fifo"},
       "markglean: fifo: is standard input\n",
       {oldCopy, oldText}},
      // In a sticky folder that all can write to, a file or FIFO that another
      // user put there is refused to root: the kernel sees the open create.
      // Left to markglean's root, the copy would go where that user reads it;
      // a FIFO without a reader would keep markglean waiting.
      {"the copy put by another user in a shared folder",
       "mkdir -m 1777 shared && printf planted > shared/SPLITOUT.PS && chmod 666 shared/SPLITOUT.PS"
       " && chown 65534 shared/SPLITOUT.PS && cd shared && " +
           mg + " < ../in.ps",
       1,
       {},
       "markglean: cannot create SPLITOUT.PS: Permission denied\n",
       {{"shared/SPLITOUT.PS", "planted"}, oldCopy},
       "",
       false,
       "protected_regular"},
      {"a FIFO put by another user in a shared folder",
       "mkdir -m 1777 shared && mkfifo -m 666 shared/fifo && chown 65534 shared/fifo && timeout "
       "20 " +
           mg + " out.ps shared/fifo < in.ps",
       1,
       {},
       "markglean: cannot create shared/fifo: Permission denied\n",
       {oldCopy},
       "",
       false,
       "protected_fifos"},
      {"a full disk for the copy",
       mg + " /dev/full out.txt < in.ps",
       3,
       markers,
       "markglean: writing /dev/full: No space left on device\n",
       {{"out.txt", ""}}},
      // A job larger than any buffer fails at a write before the end.
      {"a full disk for a large copy",
       mg + " /dev/full out.txt < big.ps",
       3,
       {},
       "markglean: writing /dev/full: No space left on device\n",
       {{"out.txt", ""}}},
      {"a full disk for the text file",
       mg + " out.ps /dev/full < in.ps",
       3,
       markers,
       "markglean: writing /dev/full: No space left on device\n",
       {{"out.ps", kCopy}}},
      {"a full console",
       mg + " out.ps out.txt < in.ps > /dev/full",
       3,
       {},
       "markglean: writing standard output: No space left on device\n",
       {{"out.ps", kCopy}, {"out.txt", kText}}},
  };
  std::string big;
  while (big.size() < 300000) big += "(a) show\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.native && EMULATED) continue;
    std::unique_ptr<KernelProtection> protection;
    if (c.protection != nullptr) {
      protection = std::make_unique<KernelProtection>(c.protection);
      if (!protection->skipped().empty()) {
        std::printf("case \"%s\" skipped: %s\n", c.name, protection->skipped().c_str());
        continue;
      }
    }
    ScratchDir dir;
    WriteFile(dir.Path("in.ps"), kJob);
    WriteFile(dir.Path("big.ps"), big);
    WriteFile(dir.Path("out.ps"), "old copy");
    WriteFile(dir.Path("out.txt"), "old text");
    ASSERT_EQ(0, symlink("out.ps", dir.Path("link.txt").c_str()));
    ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0755));
    if (!c.held.empty() && c.held != "out.ps" && c.held != "out.txt")
      WriteFile(dir.Path(c.held), "");
    RunResult r;
    {
      std::unique_ptr<FlockHolder> holder;
      if (!c.held.empty()) holder = std::make_unique<FlockHolder>(dir.Path(c.held));
      r = RunProgram({"/bin/sh", "-c", c.command}, "", dir.dir());
    }
    EXPECT_EQ(c.status, r.status);
    if (c.command.find("> /dev/full") == std::string::npos) {
      EXPECT_EQ(Lines(Join(kBanner, c.console)), r.out);
    }
    EXPECT_EQ(c.err, r.err);
    for (const auto& [file, content] : c.after)
      EXPECT_EQ(content, ReadFile(dir.Path(file))) << file;
  }
}

// The copy stays held until the text file is written: a second run that
// comes in between is refused and empties nothing.
TEST(MarkgleanCli, SecondRunBetweenCopyAndTextFile) {
  if (std::string(FAULTSHIM).empty()) GTEST_SKIP() << "the fault shim is preloaded natively only";
  ScratchDir dir;
  WriteFile(dir.Path("in.ps"), kJob);
  RunOptions options;
  options.input = dir.Path("in.ps");
  options.cwd = dir.dir();
  // The first write to a file is the copy's, the second the text file's.
  options.env = ShimEnv(FAULTSHIM, "write", 2, true);
  RunResult second;
  options.whenStopped = [&](int) {
    second = Markglean({"out.ps", "out.txt"}, dir.Path("in.ps"), dir.dir());
  };
  RunResult first = RunWith({MARKGLEAN, "out.ps", "out.txt"}, options);
  EXPECT_EQ(1, second.status);
  EXPECT_EQ("markglean: out.ps: held by another process\n", second.err);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(kCopy, ReadFile(dir.Path("out.ps")));
  EXPECT_EQ(kText, ReadFile(dir.Path("out.txt")));
}

}  // namespace
