#include "stripflip/options.h"

#include <string_view>

#include "platform/options.h"

StripflipLine ParseStripflipLine(int argc, char** argv) {
  StripflipLine line;
  OptionReader reader(argc, argv);
  OptionReader::Kind kind;
  const char* parameter = nullptr;
  while (reader.Next(&kind, &parameter)) {
    const std::string_view p = parameter;
    switch (kind) {
      case OptionReader::Kind::kUsage:
        line.request = StripflipLine::Request::kUsage;
        return line;
      case OptionReader::Kind::kVersion:
        line.request = StripflipLine::Request::kVersion;
        return line;
      case OptionReader::Kind::kQuiet:
        line.quiet = true;
        break;
      case OptionReader::Kind::kName:
        line.names.push_back(parameter);
        break;
      case OptionReader::Kind::kOption:
        if (p == "-n" || p == "--dry-run") {
          line.dryRun = true;
        } else if (p == "-f") {
          const char* value = reader.Value();
          const std::string_view v = value == nullptr ? "" : value;
          line.fillOrder = v == "lsb2msb" ? 2 : v == "msb2lsb" ? 1 : 0;
          if (line.fillOrder == 0) {
            line.request = StripflipLine::Request::kBadFillOrder;
            line.refused = value;
            return line;
          }
        } else {
          line.request = StripflipLine::Request::kUnknownOption;
          line.refused = parameter;
          return line;
        }
        break;
    }
  }
  return line;
}
