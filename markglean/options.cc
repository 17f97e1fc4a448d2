#include "markglean/options.h"

#include <string_view>

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view parameter = argv[i];
    if (options) {
      if (parameter == "?" || parameter == "-?" || parameter == "/?" || parameter == "-h" ||
          parameter == "--help") {
        line.request = CommandLine::Request::kUsage;
        return line;
      }
      if (parameter == "--version") {
        line.request = CommandLine::Request::kVersion;
        return line;
      }
      if (parameter == "-q" || parameter == "--quiet") {
        line.quiet = true;
        continue;
      }
      if (parameter == "--") {
        options = false;
        continue;
      }
      // Taken as a name, an option misspelt would become a file.
      if (parameter.size() > 1 && parameter[0] == '-') {
        line.request = CommandLine::Request::kUnknownOption;
        line.unknownOption = argv[i];
        return line;
      }
    }
    if (line.copyName == nullptr) {
      line.copyName = argv[i];
    } else if (line.textName == nullptr) {
      line.textName = argv[i];
    }
  }
  return line;
}
