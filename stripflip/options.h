// stripflip's command line: options (platform/options.h) and the names of
// the files, each converted in turn.
#ifndef STRIPFLIP_OPTIONS_H
#define STRIPFLIP_OPTIONS_H

#include <cstdint>
#include <vector>

// Parameters are read in order; the first that asks for the usage text or
// the version, or is refused, decides, and those after it are not looked
// at. -f takes the next parameter: lsb2msb (every page ends with
// FillOrder 2) or msb2lsb (FillOrder 1), as libtiff's tiffcp names them.
struct StripflipLine {
  enum class Request { kRun, kUsage, kVersion, kUnknownOption, kBadFillOrder };
  Request request = Request::kRun;
  bool quiet = false;
  bool dryRun = false;          // -n, --dry-run
  std::uint32_t fillOrder = 0;  // 0 toggles; 1 or 2 is the order every page ends with
  std::vector<const char*> names;
  const char* refused = nullptr;  // the option refused, or -f's value (null when missing)
};

StripflipLine ParseStripflipLine(int argc, char** argv);

#endif
