// markglean: copies a PostScript job from standard input to a PostScript
// file, moving the text of marked string literals into a text file whose
// first line carries the page count.
#include "markglean/markglean.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "markglean/copy.h"
#include "markglean/scanner.h"
#include "markglean/textfile.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/signals.h"

namespace {

constexpr int kStandardInput = 0;
// The input is read in blocks as large as the copy is written in.
constexpr std::size_t kBlockSize = Copy::kWriteSize;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsageOrOpen = 1;
constexpr int kExitRead = 2;
constexpr int kExitWrite = 3;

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
  };
  for (std::string_view line : kUsage) reporter->Say(line);
}

bool AsksForUsage(const char* parameter) {
  return std::strchr(parameter, '?') != nullptr || std::strcmp(parameter, "-h") == 0 ||
         std::strcmp(parameter, "--help") == 0;
}

// A read of the input that failed: its error number on the console, as
// the tool has always printed it, and the reason on standard error.
int ReadFailed(Reporter* reporter, int error) {
  LineText code;
  reporter->Say(code.AddNumber(error).view());
  reporter->Fail("reading", "standard input", error);
  return kExitRead;
}

// An output file, open and locked but not yet emptied.
struct Output {
  const char* name;
  int fd = -1;
};

// Opens an output, creating it when it is missing, and locks it, but does
// not empty it yet: a run refused on the other output, or unable to read,
// leaves both as they were. Outputs are opened to write only: opened to
// read as well, a pipe given as an output would have markglean for a
// reader, and never see its end. Devices and pipes are shared as the
// system shares them, and not locked. Returns 0 or the exit status.
int OpenOutput(Output* output, Reporter* reporter) {
  if (const int error = sys::Open(output->name, O_WRONLY | O_CREAT | O_NOCTTY, 0666, &output->fd);
      error != 0) {
    reporter->Fail("cannot create", output->name, error);
    return kExitUsageOrOpen;
  }
  sys::FileStatus status;
  int error = sys::Fstat(output->fd, &status);
  if (error == 0 && status.regular) error = sys::Flock(output->fd, LOCK_EX | LOCK_NB);
  if (error == EWOULDBLOCK) {
    reporter->Warn(output->name, "held by another process");
    return kExitUsageOrOpen;
  }
  if (error != 0) {
    reporter->Fail("cannot create", output->name, error);
    return kExitUsageOrOpen;
  }
  return 0;
}

// Empties an output held by this run; devices and pipes have nothing to
// empty. Returns 0 or the exit status.
int EmptyOutput(const Output& output, Reporter* reporter) {
  sys::FileStatus status;
  int error = sys::Fstat(output.fd, &status);
  if (error == 0 && status.regular) error = sys::Ftruncate(output.fd, 0);
  if (error == 0) return 0;
  reporter->Fail("cannot empty", output.name, error);
  return kExitUsageOrOpen;
}

// Replacing an output that is the input itself would destroy the job
// before a byte of it is read. Returns 0 or the exit status.
int RefuseInputAsOutput(const sys::FileStatus& input, const Output& copy, const Output& text,
                        Reporter* reporter) {
  if (!input.regular) return 0;
  for (const Output* output : {&copy, &text}) {
    sys::FileStatus status;
    if (sys::Stat(output->name, &status) == 0 && status.SameFile(input)) {
      reporter->Say("standard input is the output file ", output->name);
      reporter->Warn(output->name, "is standard input");
      return kExitUsageOrOpen;
    }
  }
  return 0;
}

// Two names for one file (a name given twice, a symlink to the other):
// the text file would overwrite the copy. Returns 0 or the exit status.
int RefuseOneFileForBoth(const Output& copy, const Output& text, Reporter* reporter) {
  sys::FileStatus copyStatus, textStatus;
  if (sys::Fstat(copy.fd, &copyStatus) != 0 || !copyStatus.regular ||
      sys::Stat(text.name, &textStatus) != 0 || !textStatus.SameFile(copyStatus))
    return 0;
  reporter->Complain({copy.name, " and ", text.name, " are the same file"});
  return kExitUsageOrOpen;
}

}  // namespace

int Markglean(int argc, char** argv) {
  sys::IgnoreWriteSignals();
  Reporter reporter("markglean");
  reporter.Say("Markglean - version 1.0");
  reporter.Say("this program comes with no warranty");
  if (argc >= 2 && AsksForUsage(argv[1])) {
    ShowUsage(&reporter);
    return kExitUsageOrOpen;
  }
  Output copyOutput{argc >= 2 ? argv[1] : "SPLITOUT.PS"};
  Output textOutput{argc >= 3 ? argv[2] : "SPLITOUT.TXT"};

  // The input is checked before any output is touched, and both outputs
  // are held before either is emptied: a run that is refused, or cannot
  // read at all, empties nothing.
  sys::FileStatus input;
  if (const int error = sys::Fstat(kStandardInput, &input); error != 0)
    return ReadFailed(&reporter, error);
  if (int status = RefuseInputAsOutput(input, copyOutput, textOutput, &reporter); status != 0)
    return status;
  if (int status = OpenOutput(&copyOutput, &reporter); status != 0) return status;
  if (int status = RefuseOneFileForBoth(copyOutput, textOutput, &reporter); status != 0)
    return status;
  if (int status = OpenOutput(&textOutput, &reporter); status != 0) return status;

  std::uint8_t block[kBlockSize];
  std::size_t got = 0;
  if (const int error = sys::Read(kStandardInput, block, sizeof block, &got); error != 0)
    return ReadFailed(&reporter, error);
  for (const Output* output : {&copyOutput, &textOutput}) {
    if (int status = EmptyOutput(*output, &reporter); status != 0) return status;
  }

  Copy copy(copyOutput.fd, copyOutput.name);
  TextFile text;
  Scanner scanner(&copy, &text, &reporter);
  while (got > 0) {
    if (!scanner.ScanBlock(block, got)) break;
    // A short read: the producer has paused, or the job has ended. The
    // copy's reader gets what is final now rather than when a block has
    // gathered.
    if (got < sizeof block && !scanner.WriteFinal()) break;
    if (const int error = sys::Read(kStandardInput, block, sizeof block, &got); error != 0) {
      const bool written = scanner.WriteFinal();
      const int status = ReadFailed(&reporter, error);
      if (!written) reporter.Fail("writing", copy.name(), copy.error());
      return status;
    }
  }
  if (copy.error() == 0 && copy.Settle()) copy.Write();
  if (copy.error() != 0) {
    reporter.Fail("writing", copy.name(), copy.error());
    return kExitWrite;
  }
  // Nothing marked is lost, but the user is told where it went.
  if (const std::int64_t kept = scanner.kept(); kept > 0) {
    LineText what;
    what.AddNumber(kept)
        .Add(kept == 1 ? " marked literal" : " marked literals")
        .Add(" did not fit and stayed in the copy");
    reporter.Warn(textOutput.name, what.view());
  }
  if (scanner.extracting())
    reporter.Warn("standard input", "ends inside a marked region, without </MARKGLEAN>");

  // The copy stays open, and locked, until the text file is complete, so
  // that no other run can empty it in between.
  text.SetPageCount(scanner.pages());
  std::size_t done = 0;
  const std::span<const std::uint8_t> bytes = text.bytes();
  if (const int error = sys::WriteAll(textOutput.fd, bytes.data(), bytes.size(), &done);
      error != 0) {
    reporter.Fail("writing", textOutput.name, error);
    return kExitWrite;
  }
  for (const Output* output : {&textOutput, &copyOutput}) {
    if (const int error = sys::Close(output->fd); error != 0) {
      reporter.Fail("closing", output->name, error);
      return kExitWrite;
    }
  }
  return reporter.ConsoleFailed() ? kExitWrite : kExitOk;
}
