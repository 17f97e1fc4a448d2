// stripflip: mirrors the bit order of every fax strip of a little-endian
// TIFF Class F file in place, switches FillOrder between 1 and 2, and
// writes page index and page total into every PageNumber entry.
#include "stripflip/stripflip.h"

#include <unistd.h>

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
constexpr std::int32_t kLittleEndianTiff = 2771273;

FileHandle F;
std::int32_t Header;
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

// Reads the next link of the chain into Offset. False at the end of the
// chain: an offset below 4, or a file that ends inside the offset field.
bool ReadOffset() {
  std::int32_t next = 0;
  if (ReadChecked(F, &next, sizeof next) < sizeof next) return false;
  Offset = next;
  return Offset >= 4;
}

// A status of 0 only when every console line got out as well.
int Finish() {
  if (ConsoleFailed()) {
    static constexpr char kMessage[] = "stripflip: could not write to standard output\n";
    std::uint32_t written = 0;
    DosWrite(2, kMessage, sizeof kMessage - 1, &written);
    return 1;
  }
  return 0;
}

// A chain whose directories overlap is followed no further: each would
// be read again and again.
void SayOverlap() { Say("Warning: directories overlap - the chain ends here"); }

void FirstPass() {
  ClearVisited();
  BeginPass();
  while (ReadOffset()) {
    if (Pages == kMaxDirectories) {
      LineText warning;
      AddText(&warning, "Warning: the directory chain ends after ");
      AddNumber(&warning, Pages);
      AddText(&warning, " pages");
      Say(View(warning));
      return;
    }
    if (!MarkVisited(static_cast<std::uint32_t>(Offset))) {
      SayNumber("Warning: the directory chain loops back to offset ", Offset);
      return;
    }
    SeekChecked(F, Offset, FILE_BEGIN);
    if (!ProcessFileDir(F)) {
      SayOverlap();
      return;
    }
    // Each page reaches the file whole before the next is begun, so that
    // a run cut short leaves whole pages converted and the rest untouched.
    if (DosResetBuffer(F) != 0) Fail("DosWrite Error");
    ++Pages;
  }
}

void SecondPass() {
  SeekChecked(F, 4, FILE_BEGIN);
  BeginPass();
  const std::int32_t total = Pages;
  for (Page = 0; Page < total; ++Page) {
    if (!ReadOffset()) return;
    SeekChecked(F, Offset, FILE_BEGIN);
    if (!SetPageNumber(F, static_cast<std::int32_t>(static_cast<std::uint32_t>(total) << 16 |
                                                    static_cast<std::uint32_t>(Page)))) {
      SayOverlap();
      return;
    }
  }
}

}  // namespace

int Stripflip(int argc, char** argv) {
  Say("Stripflip - version 1.1");
  if (argc < 2 || AsksForUsage(argv[1])) {
    ShowUsage();
    return Finish();
  }
  const char* name = argv[1];
  std::uint32_t action = 0;
  if (DosOpen(name, &F, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr) != 0) {
    Say("could not open file ", name);
    return 1;
  }
  if (!IsRegularFile(F)) {
    DosClose(F);
    Say("could not open file ", name);
    return 1;
  }
  Pages = 0;
  Header = 0;
  if (ReadChecked(F, &Header, sizeof Header) < sizeof Header || Header != kLittleEndianTiff) {
    Say("no tiff file");
    DosClose(F);
    return 1;
  }
  Say("processing file ", name);
  FirstPass();
  LineText count;
  AddNumber(&count, Pages);
  AddText(&count, " pages - setting PageNumber tags");
  Say(View(count));
  SecondPass();
  // The page numbers are written back here, so that a failure to store
  // them is named as the failed write it is.
  if (DosResetBuffer(F) != 0) Fail("DosWrite Error");
  if (DosClose(F) != 0) Fail("DosClose Error");
  return Finish();
}

void RunStripflip(int argc, char** argv) {
  DosExit(static_cast<std::uint32_t>(Stripflip(argc, argv)), 1);
}
