// markglean's command line: the options users know from other tools, then
// the names of the copy and of the text file.
#ifndef MARKGLEAN_OPTIONS_H
#define MARKGLEAN_OPTIONS_H

#include <string_view>

class Reporter;

// Parameters are read in order (platform/options.h). The first that asks
// for the usage text (?, -?, /?, -h, --help) or the version (--version),
// or is an option not known, or a third name, decides, and those after it
// are not looked at. -q and --quiet ask for quiet, --strict for a run that
// fails where marked text may have been missed; -- ends the options. Any
// other parameter is a name: the copy's, then the text file's. "-" is a
// name too: standard output.
struct CommandLine {
  enum class Request { kRun, kUsage, kVersion, kUnknownOption, kExtraOperand };
  Request request = Request::kRun;
  bool quiet = false;
  bool strict = false;
  const char* copyName = nullptr;  // null when not given
  const char* textName = nullptr;
  std::string_view unknownOption;  // for kUnknownOption, and the name for kExtraOperand
};

CommandLine ParseCommandLine(int argc, char** argv);

// The options, one line each, for the usage text.
void SayMarkgleanOptions(Reporter* reporter);

#endif
