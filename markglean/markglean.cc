// markglean: copies a PostScript stream from standard input to a
// PostScript file, moving the text of marked string literals into a text
// file whose first line carries the page count.
#include "markglean/markglean.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "markglean/buffers.h"
#include "markglean/scanner.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr FileHandle kStandardInput = 0;
// The input is read in blocks as large as the copy is written in.
constexpr std::uint32_t kBlockSize = 64 * 1024;
const char* PSFile = "SPLITOUT.PS";
const char* TXTFile = "SPLITOUT.TXT";
FileHandle extractfile;
FileHandle StdIn;
std::uint8_t Buf[kBlockSize];

void ShowUsage() {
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
  for (std::string_view line : kUsage) Announce(line);
}

bool AsksForUsage(const char* parameter) {
  return std::strchr(parameter, '?') != nullptr || std::strcmp(parameter, "-h") == 0 ||
         std::strcmp(parameter, "--help") == 0;
}

[[noreturn]] void StopOnReadError() {
  DecimalBuffer digits;
  Announce(DecimalText(RC, &digits));
  Fail(kExitRead, "reading ", "standard input", RC);
}

// Replacing an output that is the input itself would destroy the job
// before a byte of it is read.
void RefuseInputAsOutput() {
  FileIdentity input;
  if (DosQueryHandleIdentity(StdIn, &input) != 0 || !input.regularFile) return;
  for (const char* name : {PSFile, TXTFile}) {
    FileIdentity output;
    if (DosQueryPathIdentity(name, &output) == 0 && output == input) {
      Announce("standard input is the output file ", name);
      Complain(name, ": is standard input");
      Stop(kExitUsageOrOpen);
    }
  }
}

// Opens an output, or creates it, and locks it, but does not empty it
// yet: a run refused on the other output, or unable to read, leaves both
// as they were. The outputs are only written: opened to read as well, a
// pipe given as an output would have markglean for a reader, and never
// see its end.
void OpenOutput(const char* name, FileHandle* handle) {
  std::uint32_t action = 0;
  RC = DosOpen(name, handle, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
               OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr);
  if (RC == EWOULDBLOCK) {
    Complain(name, ": held by another run");
    Stop(kExitUsageOrOpen);
  }
  if (RC != 0) Fail(kExitUsageOrOpen, "cannot create ", name, RC);
}

// Two names for one file (a name given twice, a symlink to the other):
// the text file would overwrite the copy.
void RefuseOneFileForBoth() {
  FileIdentity copy, text;
  if (DosQueryHandleIdentity(copyfile, &copy) == 0 && copy.regularFile &&
      DosQueryPathIdentity(TXTFile, &text) == 0 && text == copy) {
    Complain(PSFile, " and ", TXTFile, " are the same file");
    Stop(kExitUsageOrOpen);
  }
}

// Empties an output held by this run; devices and pipes have nothing to
// empty.
void EmptyOutput(FileHandle handle, const char* name) {
  FileIdentity identity;
  RC = DosQueryHandleIdentity(handle, &identity);
  if (RC == 0 && identity.regularFile) RC = DosSetFileSize(handle, 0);
  if (RC != 0) Fail(kExitUsageOrOpen, "cannot empty ", name, RC);
}

// Reads the next block; false at the end of the input.
bool ReadBlock(std::uint32_t* BytesRead) {
  RC = DosRead(StdIn, Buf, kBlockSize, BytesRead);
  if (RC != 0) StopOnReadError();
  return *BytesRead != 0;
}

}  // namespace

void RunMarkglean(int argc, char** argv) {
  IgnoreWriteSignals();
  Announce("Markglean - version 1.0");
  Announce("this program comes with no warranty");
  if (argc >= 2 && AsksForUsage(argv[1])) {
    ShowUsage();
    Stop(kExitUsageOrOpen);
  }
  if (argc >= 2) PSFile = argv[1];
  if (argc >= 3) TXTFile = argv[2];
  copyname = PSFile;

  // The input is checked before any output is touched, and both outputs
  // are held before either is emptied: a run that is refused, or cannot
  // read at all, empties nothing.
  StdIn = kStandardInput;
  RC = DosDupHandle(kStandardInput, &StdIn);  // fails only when there is no input
  if (RC != 0) StopOnReadError();
  RefuseInputAsOutput();
  OpenOutput(PSFile, &copyfile);
  RefuseOneFileForBoth();
  OpenOutput(TXTFile, &extractfile);
  std::uint32_t BytesRead = 0;
  bool more = ReadBlock(&BytesRead);
  EmptyOutput(copyfile, PSFile);
  EmptyOutput(extractfile, TXTFile);

  ResetScanner();
  StartTextFile();
  for (; more; more = ReadBlock(&BytesRead)) ScanBlock(Buf, BytesRead);

  FlushSBuf();
  WriteCopy();
  // The copy stays open, and locked, until the text file is complete, so
  // that no other run can empty it in between.
  WritePageCount(PageNo);
  std::uint32_t BytesWritten = 0;
  RC = DosWrite(extractfile, ExtractBuf, static_cast<std::uint32_t>(ExtractBufLen),
                &BytesWritten);
  if (RC != 0) Fail(kExitWrite, "writing ", TXTFile, RC);
  if (RC = DosClose(extractfile); RC != 0) Fail(kExitWrite, "closing ", TXTFile, RC);
  if (RC = DosClose(copyfile); RC != 0) Fail(kExitWrite, "closing ", PSFile, RC);
  DosClose(StdIn);
  if (RC = ConsoleError(); RC != 0) Fail(kExitWrite, "writing ", "standard output", RC);
  Stop(kExitOk);
}
