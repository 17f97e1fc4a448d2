// markglean: copies a PostScript job from standard input to a PostScript
// file, moving the text of marked string literals into a text file whose
// first line carries the page count.
#include "markglean/markglean.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "markglean/copy.h"
#include "markglean/options.h"
#include "markglean/scanner.h"
#include "markglean/textfile.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/signals.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
// The input is read in blocks as large as the copy is written in, or four
// times that from a file: fewer reads, and fewer writes of console lines,
// which leave once a block. A pipe holds one such block unless its writer
// asked for more, and a larger read from it would only come back short.
constexpr std::size_t kBlockSize = Copy::kWriteSize;
constexpr std::size_t kFileBlockSize = 4 * kBlockSize;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsageOrOpen = 1;
constexpr int kExitRead = 2;
constexpr int kExitWrite = 3;

void ShowBanner(Reporter* reporter) {
  reporter->Say("Markglean - version 1.0");
  reporter->Say("this program comes with no warranty");
}

void ShowUsage(Reporter* reporter) {
  static constexpr std::string_view kUsage[] = {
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
  };
  for (std::string_view line : kUsage) reporter->Say(line);
  SayMarkgleanOptions(reporter);
  reporter->Say("");
}

// More of the job can be read at once. At the end of a file too: the read
// that says so comes next.
bool InputWaiting() {
  bool ready = false;
  return sys::Poll(kStandardInput, POLLIN, 0, &ready) == 0 && ready;
}

// A read of the input that failed: its error number on the console, as
// the tool has always printed it, and the reason on standard error.
int ReadFailed(Reporter* reporter, int error) {
  LineText code;
  reporter->Say(code.AddNumber(error).view());
  reporter->Fail("reading", "standard input", error);
  return kExitRead;
}

// An output file, open and locked but not yet emptied; or standard
// output, which is written as the caller set it up: neither locked nor
// emptied, so that `>>` appends.
struct Output {
  const char* name;
  bool standard = false;
  int fd = -1;
};

Output OutputNamed(const char* given, const char* fallback) {
  if (given == nullptr) return {fallback};
  if (std::strcmp(given, "-") == 0) return {"standard output", true, kStandardOutput};
  return {given};
}

// The file an output is, or would be once opened; an error when its name
// leads nowhere yet.
int Identify(const Output& output, sys::FileStatus* status) {
  return output.fd >= 0 ? sys::Fstat(output.fd, status) : sys::Stat(output.name, status);
}

// Two writers on one file where that spoils what is written. Character
// devices (a terminal, /dev/null) are shared as the system shares them.
bool OneFile(const sys::FileStatus& a, const sys::FileStatus& b) {
  return a.SameFile(b) && a.kind != sys::FileStatus::Kind::kCharacterDevice;
}

// Console lines must not land inside an output: with "-", or an output
// that is the file standard output leads to (/dev/stdout, or the file
// that the shell's > opened), they go to standard error.
Reporter::Console ConsoleFor(bool quiet, const Output& copy, const Output& text) {
  if (quiet) return Reporter::Console::kNone;
  if (copy.standard || text.standard) return Reporter::Console::kStandardError;
  sys::FileStatus console, status;
  if (sys::Fstat(kStandardOutput, &console) != 0) return Reporter::Console::kStandardOutput;
  for (const Output* output : {&copy, &text}) {
    if (Identify(*output, &status) == 0 && OneFile(status, console))
      return Reporter::Console::kStandardError;
  }
  return Reporter::Console::kStandardOutput;
}

// Opens an output, creating it when it is missing, and locks it, but does
// not empty it yet: a run refused on the other output, or unable to read,
// leaves both as they were. One open with O_CREAT, and neither O_TRUNC nor
// O_EXCL, so that in a sticky folder others can write to, the kernel
// refuses a file or FIFO that another user put there (fs.protected_regular,
// fs.protected_fifos). Outputs are opened to write only: opened to read as
// well, a pipe given as an output would have markglean for a reader, and
// never see its end. Devices and pipes are shared as the system shares
// them, and not locked. Returns 0 or the exit status.
int OpenOutput(Output* output, Reporter* reporter) {
  if (output->standard) {
    // A closed standard output would fail only once the text file is
    // emptied.
    sys::FileStatus status;
    if (const int error = sys::Fstat(output->fd, &status); error != 0) {
      reporter->Fail("writing", output->name, error);
      return kExitUsageOrOpen;
    }
    return 0;
  }
  if (const int error = sys::Open(output->name, O_WRONLY | O_CREAT | O_NOCTTY, 0666, &output->fd);
      error != 0) {
    reporter->Fail("cannot create", output->name, error);
    return kExitUsageOrOpen;
  }
  sys::FileStatus status;
  int error = sys::Fstat(output->fd, &status);
  if (error == 0 && status.regular) error = sys::Flock(output->fd, LOCK_EX | LOCK_NB);
  if (error == EWOULDBLOCK) {
    reporter->Refuse(output->name, "held by another process");
    return kExitUsageOrOpen;
  }
  if (error != 0) {
    reporter->Fail("cannot create", output->name, error);
    return kExitUsageOrOpen;
  }
  return 0;
}

// Empties an output held by this run; devices, pipes and standard output
// have nothing to empty. Returns 0 or the exit status.
int EmptyOutput(const Output& output, Reporter* reporter) {
  if (output.standard) return 0;
  sys::FileStatus status;
  int error = sys::Fstat(output.fd, &status);
  if (error == 0 && status.regular) error = sys::Ftruncate(output.fd, 0);
  if (error == 0) return 0;
  reporter->Fail("cannot empty", output.name, error);
  return kExitUsageOrOpen;
}

// An output that is standard input would destroy the job before a byte
// of it is read (a file, a disk), or feed the job back to its reader,
// which then waits for ever on its own pipe. The other kinds are shared
// or keep their two ways apart: /dev/null or a terminal as input and
// copy, a socket that brings the job and takes the copy. Checked before
// either output is opened, so that a refused run creates nothing.
// Returns 0 or the exit status.
int RefuseInputAsOutput(const sys::FileStatus& input, const Output& copy, const Output& text,
                        Reporter* reporter) {
  using Kind = sys::FileStatus::Kind;
  if (input.kind != Kind::kRegular && input.kind != Kind::kPipe && input.kind != Kind::kBlockDevice)
    return 0;
  for (const Output* output : {&copy, &text}) {
    sys::FileStatus status;
    if (Identify(*output, &status) == 0 && status.SameFile(input)) {
      reporter->Say("standard input is the output file ", output->name);
      reporter->Refuse(output->name, "is standard input");
      return kExitUsageOrOpen;
    }
  }
  return 0;
}

// Two names for one file (a name given twice, a symlink to the other,
// /dev/stdout and "-"): the text file would overwrite or follow the copy.
// Returns 0 or the exit status.
int RefuseOneFileForBoth(const Output& copy, const Output& text, Reporter* reporter) {
  sys::FileStatus copyStatus, textStatus;
  if (Identify(copy, &copyStatus) != 0 || Identify(text, &textStatus) != 0 ||
      !OneFile(copyStatus, textStatus))
    return 0;
  reporter->Complain({copy.name, " and ", text.name, " are the same file"});
  return kExitUsageOrOpen;
}

// The run after the reporter is set up; every console line it says is
// gathered and flushed before the run waits for input, and at the end.
int Run(int argc, char** argv, Reporter* reporter) {
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.request) {
    case CommandLine::Request::kUnknownOption:
      reporter->UnknownOption(line.unknownOption);
      return kExitUsageOrOpen;
    case CommandLine::Request::kVersion:
      reporter->Say("markglean 1.0 (faxprint " FAXPRINT_VERSION ")");
      return reporter->ConsoleFailed() ? kExitWrite : kExitOk;
    case CommandLine::Request::kUsage:
      if (!line.quiet) ShowBanner(reporter);
      ShowUsage(reporter);
      return reporter->ConsoleFailed() ? kExitWrite : kExitOk;
    case CommandLine::Request::kRun:
      break;
  }
  Output copyOutput = OutputNamed(line.copyName, "SPLITOUT.PS");
  Output textOutput = OutputNamed(line.textName, "SPLITOUT.TXT");
  reporter->SetConsole(ConsoleFor(line.quiet, copyOutput, textOutput));
  ShowBanner(reporter);

  // The input is checked before any output is touched, and both outputs
  // are held before either is emptied: a run that is refused, or cannot
  // read at all, empties nothing.
  sys::FileStatus input;
  if (const int error = sys::Fstat(kStandardInput, &input); error != 0)
    return ReadFailed(reporter, error);
  if (int status = RefuseInputAsOutput(input, copyOutput, textOutput, reporter); status != 0)
    return status;
  if (int status = OpenOutput(&copyOutput, reporter); status != 0) return status;
  if (int status = RefuseOneFileForBoth(copyOutput, textOutput, reporter); status != 0)
    return status;
  if (int status = OpenOutput(&textOutput, reporter); status != 0) return status;

  // On a cache line, as the copy's writes are: the reads fill it faster.
  alignas(64) std::uint8_t block[kFileBlockSize];
  const std::size_t blockSize = input.regular ? kFileBlockSize : kBlockSize;
  std::size_t got = 0;
  reporter->Flush();
  if (const int error = sys::Read(kStandardInput, block, blockSize, &got); error != 0)
    return ReadFailed(reporter, error);
  for (const Output* output : {&copyOutput, &textOutput}) {
    if (int status = EmptyOutput(*output, reporter); status != 0) return status;
  }

  Copy copy(copyOutput.fd, copyOutput.name);
  TextFile text;
  Scanner scanner(&copy, &text, reporter);
  while (got > 0) {
    if (!scanner.ScanBlock(block, got)) break;
    // A short read: the producer has paused, or the job has ended. The
    // copy's reader gets what is final now rather than when a block has
    // gathered, unless more of the job is there already.
    if (got < blockSize && !InputWaiting() && !scanner.WriteFinal()) break;
    // The console's reader sees the block's lines before markglean waits.
    reporter->Flush();
    if (const int error = sys::Read(kStandardInput, block, blockSize, &got); error != 0) {
      const bool written = scanner.WriteFinal();
      const int status = ReadFailed(reporter, error);
      if (!written) reporter->Fail("writing", copy.name(), copy.error());
      return status;
    }
  }
  if (copy.error() == 0 && copy.Settle()) copy.Write();
  if (copy.error() != 0) {
    reporter->Fail("writing", copy.name(), copy.error());
    return kExitWrite;
  }
  // Nothing marked is lost, but the user is told where it went.
  if (const std::int64_t kept = scanner.kept(); kept > 0) {
    LineText what;
    what.AddNumber(kept)
        .Add(kept == 1 ? " marked literal" : " marked literals")
        .Add(" did not fit and stayed in the copy");
    reporter->Warn(textOutput.name, what.view());
  }
  if (scanner.extracting())
    reporter->Warn("standard input", "ends inside a marked region, without </MARKGLEAN>");

  // The copy stays open, and locked, until the text file is complete, so
  // that no other run can empty it in between.
  text.SetPageCount(scanner.pages());
  std::size_t done = 0;
  const std::span<const std::uint8_t> bytes = text.bytes();
  if (const int error = sys::WriteAll(textOutput.fd, bytes.data(), bytes.size(), &done);
      error != 0) {
    reporter->Fail("writing", textOutput.name, error);
    return kExitWrite;
  }
  for (const Output* output : {&textOutput, &copyOutput}) {
    if (const int error = sys::Close(output->fd); error != 0) {
      reporter->Fail("closing", output->name, error);
      return kExitWrite;
    }
  }
  return reporter->ConsoleFailed() ? kExitWrite : kExitOk;
}

}  // namespace

int Markglean(int argc, char** argv, Reporter* reporter) {
  sys::IgnoreWriteSignals();
  reporter->GatherConsole();
  const int status = Run(argc, argv, reporter);
  reporter->Flush();
  return status;
}

int Markglean(int argc, char** argv) {
  Reporter reporter("markglean");
  return Markglean(argc, argv, &reporter);
}
