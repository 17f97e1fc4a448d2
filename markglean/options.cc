#include "markglean/options.h"

#include <string_view>

#include "platform/options.h"

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  OptionReader reader(argc, argv);
  OptionReader::Kind kind;
  const char* parameter = nullptr;
  while (reader.Next(&kind, &parameter)) {
    switch (kind) {
      case OptionReader::Kind::kUsage:
        line.request = CommandLine::Request::kUsage;
        return line;
      case OptionReader::Kind::kVersion:
        line.request = CommandLine::Request::kVersion;
        return line;
      case OptionReader::Kind::kOption:
        if (std::string_view(parameter) == "--strict") {
          line.strict = true;
          break;
        }
        line.request = CommandLine::Request::kUnknownOption;
        line.unknownOption = parameter;
        return line;
      case OptionReader::Kind::kQuiet:
        line.quiet = true;
        break;
      case OptionReader::Kind::kName:
        if (line.copyName == nullptr) {
          line.copyName = parameter;
        } else if (line.textName == nullptr) {
          line.textName = parameter;
        } else {
          line.request = CommandLine::Request::kExtraOperand;
          line.unknownOption = parameter;
          return line;
        }
        break;
    }
  }
  return line;
}
