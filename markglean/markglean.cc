// markglean: copies a PostScript stream from standard input to a
// PostScript file, moving the text of marked string literals into a text
// file whose first line carries the page count.
#include "markglean/markglean.h"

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

// Replacing an output that is the input itself would destroy the job
// before a byte of it is read.
void RefuseInputAsOutput() {
  FileIdentity input;
  if (DosQueryHandleIdentity(kStandardInput, &input) != 0 || !input.regularFile) return;
  for (const char* name : {PSFile, TXTFile}) {
    FileIdentity output;
    if (DosQueryPathIdentity(name, &output) == 0 && output == input) {
      Announce("standard input is the output file ", name);
      Stop(kExitUsageOrOpen);
    }
  }
}

// The outputs are only written: opened to read as well, a pipe given as
// an output would have markglean for a reader, and never see its end.
void OpenOutput(const char* name, FileHandle* handle) {
  std::uint32_t action = 0;
  RC = DosOpen(name, handle, &action, 0, 0,
               OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
               OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr);
  if (RC != 0) Stop(kExitUsageOrOpen);
}

[[noreturn]] void StopOnReadError() {
  DecimalBuffer digits;
  Announce(DecimalText(RC, &digits));
  Stop(kExitRead);
}

void ReadLoop() {
  for (;;) {
    std::uint32_t BytesRead = 0;
    RC = DosRead(StdIn, Buf, kBlockSize, &BytesRead);
    if (RC != 0) StopOnReadError();
    if (BytesRead == 0) return;
    ScanBlock(Buf, BytesRead);
  }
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
  RefuseInputAsOutput();
  OpenOutput(PSFile, &copyfile);
  OpenOutput(TXTFile, &extractfile);

  StdIn = kStandardInput;
  RC = DosDupHandle(kStandardInput, &StdIn);  // fails only when there is no input
  if (RC != 0) StopOnReadError();

  ResetScanner();
  StartTextFile();
  ReadLoop();

  FlushSBuf();
  WriteCopy();
  // The copy stays open, and locked, until the text file is complete, so
  // that no other run can empty it in between.
  WritePageCount(PageNo);
  std::uint32_t BytesWritten = 0;
  RC = DosWrite(extractfile, ExtractBuf, static_cast<std::uint32_t>(ExtractBufLen),
                &BytesWritten);
  if (RC != 0) Stop(kExitWrite);
  if (DosClose(extractfile) != 0) Stop(kExitWrite);
  if (DosClose(copyfile) != 0) Stop(kExitWrite);
  DosClose(StdIn);
  Stop(ConsoleFailed() ? kExitWrite : kExitOk);
}
