// markglean: copies a PostScript job from standard input to a PostScript
// file, moving the text of marked string literals into a text file whose
// first line carries the page count.
#include "markglean/markglean.h"

#include <poll.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "markglean/copy.h"
#include "markglean/options.h"
#include "markglean/output.h"
#include "markglean/scanner.h"
#include "markglean/textfile.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/signals.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
// The input is read in blocks as large as the copy is written in, from a
// pipe, which holds one such block unless its writer asked for more, and
// from a file: blocks four times as large took 5% more CPU time in pairs
// than the reads they spare, the block and the copy's buffers no longer
// staying together in the processor's nearer caches.
constexpr std::size_t kBlockSize = Copy::kWriteSize;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitRead = 2;
constexpr int kExitWrite = 3;
// Where marked text may have been missed: a region left open, in every
// run; with --strict, a literal that never closes (or an array of kerned
// text too long to hold), MARKGLEAN in no marker, page comments without a
// page counted. The first of them in this order is the status.
constexpr int kExitOpenRegion = 4;
constexpr int kExitOpenLiteral = 5;
constexpr int kExitStrayMarker = 6;
constexpr int kExitNoPages = 7;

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

// Console lines must not land inside an output: with "-", or an output
// that is the file standard output leads to (/dev/stdout, or the file
// that the shell's > opened), they go to standard error. The outputs have
// been looked at.
Reporter::Console ConsoleFor(bool quiet, const Output& copy, bool copyFound, const Output& text,
                             bool textFound) {
  if (quiet) return Reporter::Console::kNone;
  if (copy.standard() || text.standard()) return Reporter::Console::kStandardError;
  sys::FileStatus console;
  if (sys::Fstat(kStandardOutput, &console) != 0) return Reporter::Console::kStandardOutput;
  if ((copyFound && OneFile(copy.status(), console)) ||
      (textFound && OneFile(text.status(), console)))
    return Reporter::Console::kStandardError;
  return Reporter::Console::kStandardOutput;
}

// An output that is standard input would destroy the job before a byte
// of it is read (a file, a disk), or feed the job back to its reader,
// which then waits for ever on its own pipe. The other kinds are shared
// or keep their two ways apart: /dev/null or a terminal as input and
// copy, a socket that brings the job and takes the copy. Checked on what
// the outputs' names lead to before either is opened, so that a refused
// run creates nothing. Returns 0 or the exit status.
int RefuseInputAsOutput(const sys::FileStatus& input, const Output* found[2], Reporter* reporter) {
  using Kind = sys::FileStatus::Kind;
  if (input.kind != Kind::kRegular && input.kind != Kind::kPipe && input.kind != Kind::kBlockDevice)
    return 0;
  for (int i = 0; i < 2; ++i) {
    const Output* output = found[i];
    if (output != nullptr && output->status().SameFile(input)) {
      reporter->Say("standard input is the output file ", output->name());
      reporter->Refuse(output->name(), "is standard input");
      return kExitRefused;
    }
  }
  return 0;
}

// What the run needs that is too large for the stack, which may be small
// (ulimit -s): the blocks of the job as they are read, the copy and the
// text file.
struct Buffers {
  Buffers(int fd, std::string_view name, bool strict) : copy(fd, name, strict) {}
  // On a cache line, as the copy's writes are: the reads fill it faster.
  alignas(64) std::uint8_t block[kBlockSize];
  Copy copy;
  TextFile text;
};

// An object in memory from the C library, whose refusal ends the program
// as operator new's does where exceptions are off; markglean links
// nothing else.
template <typename T>
struct Release {
  void operator()(T* object) const {
    object->~T();
    std::free(object);
  }
};
template <typename T>
using Allocated = std::unique_ptr<T, Release<T>>;
template <typename T, typename... Args>
Allocated<T> Allocate(Args&&... args) {
  void* memory = std::calloc(1, sizeof(T));
  if (memory == nullptr) std::abort();
  return Allocated<T>(::new (memory) T(std::forward<Args>(args)...));
}

// A command line that asks for no run: the usage text, the version, or an
// option refused. Returns the exit status.
int Answer(const CommandLine& line, Reporter* reporter) {
  switch (line.request) {
    case CommandLine::Request::kUnknownOption:
      reporter->UnknownOption(line.unknownOption);
      return kExitRefused;
    case CommandLine::Request::kExtraOperand:
      reporter->Misused(line.unknownOption, "extra operand");
      return kExitRefused;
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
  return kExitOk;
}

// Looks at both outputs once, sends the console where no output is, and
// refuses standard input as an output; then opens and locks both, refusing
// one file for both. Nothing is emptied yet: a run refused, or unable to
// read, leaves both as they were. Returns 0 or the exit status.
int OpenOutputs(bool quiet, sys::FileStatus* input, Output* copy, Output* text,
                Reporter* reporter) {
  const bool copyFound = copy->Look();
  const bool textFound = text->Look();
  reporter->SetConsole(ConsoleFor(quiet, *copy, copyFound, *text, textFound));
  ShowBanner(reporter);
  if (const int error = sys::Fstat(kStandardInput, input); error != 0)
    return ReadFailed(reporter, error);
  const Output* found[2] = {copyFound ? copy : nullptr, textFound ? text : nullptr};
  if (const int status = RefuseInputAsOutput(*input, found, reporter); status != 0) return status;
  if (!copy->Open(nullptr, reporter) || !text->Open(copy, reporter)) return kExitRefused;
  return 0;
}

// The job through the scanner, block by block from the first, which has
// been read (`got` bytes), to its end. The console lines of each block
// leave before markglean waits for the next. Returns 0 or the exit status.
int Split(std::size_t got, Scanner* scanner, Buffers* buffers, Reporter* reporter) {
  Copy& copy = buffers->copy;
  while (got > 0) {
    if (!scanner->ScanBlock(buffers->block, got)) break;
    // A short read: the producer has paused, or the job has ended. The
    // copy's reader gets what is final now rather than when a block has
    // gathered, unless more of the job is there already.
    if (got < kBlockSize && !InputWaiting() && !copy.Flush()) break;
    reporter->Flush();
    if (const int error = sys::Read(kStandardInput, buffers->block, kBlockSize, &got); error != 0) {
      const bool written = copy.Flush();
      const int status = ReadFailed(reporter, error);
      if (!written) reporter->Fail("writing", copy.name(), copy.error());
      return status;
    }
  }
  scanner->End();
  if (!copy.Finish()) {
    reporter->Fail("writing", copy.name(), copy.error());
    return kExitWrite;
  }
  return 0;
}

// Where marked text went, or may have gone unseen, each said in a line on
// standard error; returns the status that says so, 0 when none does.
int SayWhereMarkedTextWent(const Scanner& scanner, bool strict, const Output& text,
                           Reporter* reporter) {
  if (const std::int64_t left = scanner.leftInCopy(); left > 0) {
    LineText what;
    what.AddNumber(left)
        .Add(left == 1 ? " marked literal" : " marked literals")
        .Add(" did not fit and stayed in the copy");
    reporter->Warn(text.name(), what.view());
  }
  int status = 0;
  // A doubt that sets the status is a failure, and said as one: a CUPS
  // queue logs it as an error, not as a warning.
  auto say = [&](int reason, std::string_view what) {
    const bool fails = strict || reason == kExitOpenRegion;
    if (fails) {
      reporter->Refuse("standard input", what);
    } else {
      reporter->Warn("standard input", what);
    }
    if (fails && status == 0) status = reason;
  };
  const Scanner::Doubts& doubts = scanner.doubts();
  if (scanner.extracting()) {
    say(kExitOpenRegion, "ends inside a marked region, without </MARKGLEAN>");
  }
  if (doubts.openLiteral || doubts.longLiteral) {
    LineText what;
    what.Add("a string literal at offset ")
        .AddNumber(static_cast<std::int64_t>(doubts.literalAt))
        .Add(doubts.longLiteral ? " runs past 65535 bytes" : " never closes");
    say(kExitOpenLiteral, what.view());
  }
  if (doubts.longArray) {
    LineText what;
    what.Add("an array of strings at offset ")
        .AddNumber(static_cast<std::int64_t>(doubts.arrayAt))
        .Add(" runs past 8192 bytes, too long to read as kerned text");
    say(kExitOpenLiteral, what.view());
  }
  if (doubts.strayMarker) {
    LineText what;
    what.Add("MARKGLEAN at offset ")
        .AddNumber(static_cast<std::int64_t>(doubts.markerAt))
        .Add(" is in no marker that acted");
    say(kExitStrayMarker, what.view());
  }
  if (doubts.pageComment && scanner.pages() == 0) {
    say(kExitNoPages, "has %%Page: comments, but no page counted");
  }
  return status;
}

// Once the copy is complete: where marked text went; the text file, with
// the page count; both files closed, the text file first, so that the
// copy stays locked until the text file is complete and no other run can
// empty it in between. Returns the exit status.
int FinishOutputs(const Scanner& scanner, bool strict, Output* copy, Output* text,
                  TextFile* textFile, Reporter* reporter) {
  const int status = SayWhereMarkedTextWent(scanner, strict, *text, reporter);
  textFile->SetPageCount(scanner.pages());
  if (const int error = textFile->Write(text->fd()); error != 0) {
    reporter->Fail("writing", text->name(), error);
    return kExitWrite;
  }
  if (!text->Close(reporter) || !copy->Close(reporter)) return kExitWrite;
  if (reporter->ConsoleFailed()) return kExitWrite;
  return status;
}

// A run on the job: the outputs opened, the first block read, both
// outputs emptied, the job split, the outputs finished. Returns the exit
// status.
int Glean(const CommandLine& line, Reporter* reporter) {
  Output copy(line.copyName, "SPLITOUT.PS");
  Output text(line.textName, "SPLITOUT.TXT");
  sys::FileStatus input;
  if (const int status = OpenOutputs(line.quiet, &input, &copy, &text, reporter); status != 0)
    return status;
  const Allocated<Buffers> buffers = Allocate<Buffers>(copy.fd(), copy.name(), line.strict);
  std::size_t got = 0;
  reporter->Flush();
  if (const int error = sys::Read(kStandardInput, buffers->block, kBlockSize, &got); error != 0)
    return ReadFailed(reporter, error);
  if (!copy.Empty(reporter) || !text.Empty(reporter)) return kExitRefused;
  Scanner scanner(&buffers->copy, &buffers->text, reporter);
  if (const int status = Split(got, &scanner, buffers.get(), reporter); status != 0) return status;
  return FinishOutputs(scanner, line.strict, &copy, &text, &buffers->text, reporter);
}

}  // namespace

int Markglean(int argc, char** argv, Reporter* reporter) {
  sys::IgnoreWriteSignals();
  // Every console line is gathered, and flushed before the run waits for
  // input, and at the end.
  reporter->GatherConsole();
  const CommandLine line = ParseCommandLine(argc, argv);
  const int status =
      line.request == CommandLine::Request::kRun ? Glean(line, reporter) : Answer(line, reporter);
  reporter->Flush();
  return status;
}

int Markglean(int argc, char** argv) {
  const Allocated<Reporter> reporter = Allocate<Reporter>("markglean");
  return Markglean(argc, argv, reporter.get());
}
