// stripflip: mirrors the bit order of every fax strip of a little-endian
// TIFF Class F file in place, switches FillOrder between 1 and 2, and
// writes page index and page total into every PageNumber entry.
#include "stripflip/stripflip.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "stripflip/report.h"
#include "stripflip/tiffdir.h"
#include "stripflip/visited.h"

namespace {

// "II" followed by 42, read as one little-endian number.
constexpr std::uint32_t kLittleEndianTiff = 2771273;

FileHandle F;
std::uint32_t Header;
std::int32_t Offset;
std::int32_t Pages;
std::int32_t Page;

void ShowUsage() {
  static constexpr std::string_view kUsage[] = {
      "",
      "Warranty:",
      "  this program comes with no warranty!",
      "",
      "Purpose:",
      "  Reverses the bit order in all image strips of a given file.",
      "  The initial bit order can be restored by reverting a second time.",
      "  Also corrects PageNumber tags.",
      "",
      "Parameters:",
      "  <filename>  name of a TIFF Class F compliant file",
  };
  for (std::string_view line : kUsage) Say(line);
}

bool AsksForUsage(const char* parameter) {
  return std::strchr(parameter, '?') != nullptr || std::strcmp(parameter, "-h") == 0 ||
         std::strcmp(parameter, "--help") == 0;
}

// A fax file is a regular file; a pipe would hang the walk and a device
// would be changed in place.
bool IsRegularFile(FileHandle f) {
  FileIdentity identity;
  return DosQueryHandleIdentity(f, &identity) == 0 && identity.regularFile;
}

// Reads the first link of the chain, at offset 4, into Offset. False when
// the chain is empty: an offset below 4, or a file that ends inside it.
bool ReadFirstOffset() {
  SeekChecked(F, 4, FILE_BEGIN);
  std::uint8_t link[4];
  if (ReadChecked(F, link, sizeof link) < sizeof link) return false;
  Offset = static_cast<std::int32_t>(GetLE32(link));
  return Offset >= 4;
}

// The link read with the directory just handled. False at the end of the
// chain: an offset below 4, or a file that ends inside the offset field.
bool NextOffset() { return NextDirOffset(&Offset) && Offset >= 4; }

// A status of 0 only when every console line got out as well.
int Finish(int status) {
  if (ConsoleFailed()) {
    WriteError("stripflip: could not write to standard output");
    return 1;
  }
  return status;
}

// A chain whose directories overlap is followed no further: each would
// be read again and again.
void SayOverlap() { Say("Warning: directories overlap - the chain ends here"); }

// Says why the chain ends at Offset, when it ends there without a
// directory; true when it does.
bool ChainEndsAt(DirResult result) {
  if (result == DirResult::kNone) {
    SayNumber("Warning: no directory at offset ", Offset, " - the chain ends here");
    return true;
  }
  if (result == DirResult::kOverlaps) {
    SayOverlap();
    return true;
  }
  return false;
}

// A stop that a signal asked for, honoured between two pages; the line
// says how far the run got.
bool StopAsked(std::string_view what, std::int32_t done) {
  if (StopSignal() == 0) return false;
  LineText text;
  AddText(&text, "stopped by a signal after ");
  AddNumber(&text, done);
  AddText(&text, what);
  Say("Warning: ", View(text));
  Complain(View(text));
  return true;
}

// Converts the pages, one whole page at a time; false when a signal
// stopped the pass between two pages.
bool FirstPass() {
  ClearVisited();
  BeginPass(F);
  for (bool more = ReadFirstOffset(); more; more = NextOffset()) {
    if (StopAsked(" pages converted - PageNumber tags not set", Pages)) return false;
    if (Pages == kMaxDirectories) {
      SayNumber("Warning: the directory chain ends after ", Pages, " pages");
      return true;
    }
    if (!MarkVisited(static_cast<std::uint32_t>(Offset))) {
      SayNumber("Warning: the directory chain loops back to offset ", Offset);
      return true;
    }
    SeekChecked(F, Offset, FILE_BEGIN);
    if (ChainEndsAt(ProcessFileDir(F))) return true;
    ++Pages;
  }
  return true;
}

// Numbers the pages the first pass counted; false when a signal stopped
// the pass between two pages.
bool SecondPass() {
  BeginPass(F);
  const std::int32_t total = Pages;
  bool more = ReadFirstOffset();
  for (Page = 0; Page < total && more; ++Page, more = NextOffset()) {
    if (StopAsked(" pages numbered - the other PageNumber tags not set", Page)) return false;
    SeekChecked(F, Offset, FILE_BEGIN);
    const DirResult result = SetPageNumber(
        F, static_cast<std::int32_t>(static_cast<std::uint32_t>(total) << 16 |
                                     static_cast<std::uint32_t>(Page)));
    if (result == DirResult::kOverlaps) SayOverlap();
    if (result != DirResult::kHandled) return true;
  }
  return true;
}

}  // namespace

int Stripflip(int argc, char** argv) {
  Say("Stripflip - version 1.1");
  if (argc < 2 || AsksForUsage(argv[1])) {
    ShowUsage();
    return Finish(0);
  }
  const char* name = argv[1];
  SetFileName(name);
  std::uint32_t action = 0;
  // Another run of either tool, or flock(1), holds the file with flock(2).
  if (ReturnCode rc = DosOpen(name, &F, &action, 0, 0,
                              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
      rc != 0) {
    Say("could not open file ", name);
    if (rc == EWOULDBLOCK)
      Complain("held by another process");
    else
      ComplainOf("cannot open ", rc);
    return 1;
  }
  if (!IsRegularFile(F)) {
    DosClose(F);
    Say("could not open file ", name);
    Complain("not a regular file");
    return 1;
  }
  Pages = 0;
  std::uint8_t header[4];
  const bool whole = ReadChecked(F, header, sizeof header) == sizeof header;
  Header = whole ? GetLE32(header) : 0;
  if (Header != kLittleEndianTiff) {
    Say("no tiff file");
    Complain("not a little-endian TIFF file");
    DosClose(F);
    return 1;
  }
  Say("processing file ", name);
  bool complete = FirstPass();
  if (complete) {
    SayNumber("", Pages, " pages - setting PageNumber tags");
    complete = SecondPass();
  }
  if (ReturnCode rc = DosClose(F); rc != 0) Fail("DosClose Error", "closing ", rc);
  return Finish(complete ? 0 : 1);
}

void RunStripflip(int argc, char** argv) {
  IgnoreWriteSignals();
  DeferStopSignals();
  DosExit(static_cast<std::uint32_t>(Stripflip(argc, argv)));
}
