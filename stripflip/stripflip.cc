// stripflip: mirrors the bit order of every fax strip of TIFF Class F
// files in place, switches FillOrder between 1 and 2 or sets the one asked
// for, and writes page index and page total into every PageNumber entry;
// or says what it would do. Here are its command line, each file opened in
// turn and refused unless it is a TIFF file it handles, and the exit
// status; the run over a file is in passes.h.
#include "stripflip/stripflip.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"
#include "platform/report.h"
#include "platform/signals.h"
#include "stripflip/options.h"
#include "stripflip/passes.h"
#include "stripflip/tiff.h"
#include "stripflip/tifffile.h"

namespace {

void ShowUsage(Reporter* reporter) {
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
      "",
      "Options:",
  };
  for (std::string_view line : kUsage) reporter->Say(line);
  SayStripflipOptions(reporter);
}

// Opens the file to change it, alone: another run of either tool, or
// flock(1), holds it with flock(2). A fax file is a regular file: a pipe
// would hang the walk, and a device would be changed in place or act on
// being opened (a tape rewinds, a watchdog arms), so the name is looked at
// before it is opened, and what was opened is checked to be what was
// looked at. A dry run opens it to read only, and takes no lock: it may
// see a file that another run is changing half way. Says why it cannot,
// and returns -1 then.
int OpenFax(const char* name, bool dryRun, Reporter* reporter) {
  using Kind = sys::FileStatus::Kind;
  sys::FileStatus named, opened;
  int fd = -1;
  int error = sys::Stat(name, &named);
  // A folder is refused as open(2) would refuse it.
  if (error == 0 && named.kind == sys::FileStatus::Kind::kDirectory) error = EISDIR;
  const bool regular = error == 0 && named.kind == Kind::kRegular;
  if (regular)
    error = sys::Open(name, (dryRun ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK, 0, &fd);
  if (regular && error == 0) error = sys::Fstat(fd, &opened);
  const bool same =
      regular && error == 0 && opened.kind == Kind::kRegular && opened.SameFile(named);
  if (same && !dryRun) error = sys::Flock(fd, LOCK_EX | LOCK_NB);
  if (same && error == 0) return fd;
  if (fd >= 0) sys::Close(fd);
  reporter->Say("could not open file ", name);
  if (error == 0 && (!regular || opened.kind != Kind::kRegular))
    reporter->Warn(name, "not a regular file");
  else if (error == 0)
    reporter->Warn(name, "replaced by another file while it was opened");
  else if (error == EWOULDBLOCK)
    reporter->Warn(name, "held by another process");
  else
    reporter->Fail("cannot open", name, error);
  return -1;
}

// The console line that names the failed operation, as the tool has
// always printed it, and the reason on standard error.
int FileFailed(const TiffFile& file, Reporter* reporter) {
  if (file.failure() == TiffFile::Failure::kResized) {
    reporter->SayWarning(file.name(), "the file changed size during the run - page left as it is");
    return 1;
  }
  const bool read = file.failure() == TiffFile::Failure::kRead;
  reporter->Say(read ? "DosRead Error" : "DosWrite Error");
  reporter->Fail(read ? "reading" : "writing", file.name(), file.error());
  return 1;
}

// A status of 0 only when every console line got out as well.
int Finish(Reporter* reporter, int status) { return reporter->ConsoleFailed() ? 1 : status; }

// The exit status of a batch: the worst of the files', a refusal or a
// failure (1) being worse than a page left alone (2), which is worse than
// a file converted whole (0).
int Worse(int status, int other) {
  auto rank = [](int s) { return s == 1 ? 2 : s == 2 ? 1 : 0; };
  return rank(other) > rank(status) ? other : status;
}

// The run on the file, once it is open: refused unless it is a TIFF file
// stripflip handles; its exit status: 0 when every page was converted or,
// with -f, was there already; 2 when the run left a page alone or found
// the chain cut; 1 when it was refused, stopped or failed.
int Convert(TiffFile* file, PassMode mode, Reporter* reporter) {
  std::uint8_t header[4];
  std::size_t got = 0;
  if (!file->Read(0, header, sizeof header, &got)) return FileFailed(*file, reporter);
  ByteOrder order = ByteOrder::kLittleEndian;
  const HeaderKind kind = got < sizeof header ? HeaderKind::kOther : ReadHeader(header, &order);
  if (kind != HeaderKind::kTiff) {
    // A dry run's lines name each file: it is run on many to look.
    if (mode.dryRun)
      reporter->Say("no tiff file ", file->name());
    else
      reporter->Say("no tiff file");
    reporter->Warn(file->name(), kind == HeaderKind::kBigTiff
                                     ? "a BigTIFF file, which stripflip does not handle"
                                     : "not a TIFF file");
    return 1;
  }
  file->SetOrder(order);
  reporter->Say("processing file ", file->name());
  const PassesEnd end = ConvertPages(file, mode, reporter);
  if (file->failure() != TiffFile::Failure::kNone) return FileFailed(*file, reporter);
  switch (end) {
    case PassesEnd::kDone:
      return 0;
    case PassesEnd::kWarned:
      return 2;
    case PassesEnd::kStopped:
    case PassesEnd::kFailed:
      break;
  }
  return 1;
}

// One file of the batch, opened, converted and closed; its exit status.
int ConvertFile(const char* name, PassMode mode, Reporter* reporter) {
  const int fd = OpenFax(name, mode.dryRun, reporter);
  if (fd < 0) return 1;
  TiffFile file(fd, name);
  int status = Convert(&file, mode, reporter);
  if (const int error = sys::Close(fd); error != 0 && file.failure() == TiffFile::Failure::kNone) {
    reporter->Say("DosClose Error");
    reporter->Fail("closing", name, error);
    status = 1;
  }
  return status;
}

// The files a stop signal kept the batch from: one line for them all on
// the console, one for each on standard error.
void SayNotReached(std::span<const char* const> names, Reporter* reporter) {
  LineText line;
  line.Add("stopped by a signal - ").AddNumber(static_cast<std::int64_t>(names.size()));
  line.Add(names.size() == 1 ? " file" : " files").Add(" not reached");
  reporter->SayWarning(line.view(), names, "not reached - stopped by a signal");
}

}  // namespace

int Stripflip(int argc, char** argv) {
  Reporter reporter("stripflip");
  const StripflipLine line = ParseStripflipLine(argc, argv);
  constexpr std::string_view kBanner = "Stripflip - version 1.1";
  switch (line.request) {
    case StripflipLine::Request::kUnknownOption:
      reporter.UnknownOption(line.refused);
      return 1;
    case StripflipLine::Request::kNoFillOrder:
      reporter.Complain({"-f: needs lsb2msb or msb2lsb"});
      return 1;
    case StripflipLine::Request::kBadFillOrder:
      reporter.Complain({"-f ", line.refused, ": unknown bit order (lsb2msb or msb2lsb)"});
      return 1;
    case StripflipLine::Request::kByDataAlone:
      reporter.Misused("--by-data", "needs -f lsb2msb or -f msb2lsb");
      return 1;
    case StripflipLine::Request::kVersion:
      reporter.Say("stripflip 1.1 (faxprint " FAXPRINT_VERSION ")");
      return Finish(&reporter, 0);
    case StripflipLine::Request::kUsage:
    case StripflipLine::Request::kRun:
      break;
  }
  if (line.quiet) reporter.SetConsole(Reporter::Console::kNone);
  // A run says two lines a page: they leave in batches, each window of
  // pages at a time (passes.cc), and before any line on standard error.
  reporter.GatherConsole();
  reporter.Say(kBanner);
  if (line.request == StripflipLine::Request::kUsage || line.names.empty()) {
    reporter.SetConsole(Reporter::Console::kStandardOutput);
    ShowUsage(&reporter);
    return Finish(&reporter, 0);
  }
  const PassMode mode{line.fillOrder, line.dryRun, line.byData};
  const std::span<const char* const> names = line.names;
  int status = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A stop asked for during a file ends the batch once that file has
    // got as far as it can.
    if (i > 0 && sys::StopSignal() != 0) {
      SayNotReached(names.subspan(i), &reporter);
      status = 1;
      break;
    }
    status = Worse(status, ConvertFile(names[i], mode, &reporter));
  }
  return Finish(&reporter, status);
}
