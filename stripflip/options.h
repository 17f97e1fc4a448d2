// stripflip's command line: options (platform/options.h) and the names of
// the files, each converted in turn.
#ifndef STRIPFLIP_OPTIONS_H
#define STRIPFLIP_OPTIONS_H

#include <cstdint>
#include <span>
#include <string_view>

class Reporter;

// Parameters are read in order; the first that asks for the usage text or
// the version, or is refused, decides, and those after it are not looked
// at. -f takes a value: lsb2msb (every page ends with FillOrder 2) or
// msb2lsb (FillOrder 1), as libtiff's tiffcp names them. The names are
// gathered in argv[1] onwards, in their order, over parameters already
// read.
struct StripflipLine {
  enum class Request {
    kRun,
    kUsage,
    kVersion,
    kUnknownOption,
    kNoFillOrder,
    kBadFillOrder,
    kByDataAlone,  // --by-data without -f
  };
  Request request = Request::kRun;
  bool quiet = false;
  bool dryRun = false;          // -n, --dry-run
  std::uint32_t fillOrder = 0;  // 0 toggles; 1 or 2 is the order every page ends with
  bool byData = false;          // --by-data: a page's data, not its tag, says whether to mirror it
  std::span<char* const> names;
  std::string_view refused;  // the option refused, or -f's value
};

StripflipLine ParseStripflipLine(int argc, char** argv);

// The options, one line each, for the usage text.
void SayStripflipOptions(Reporter* reporter);

#endif
