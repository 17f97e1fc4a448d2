#include "platform/options.h"

#include <string_view>

bool OptionReader::Next(Kind* kind, const char** parameter) {
  while (next_ < argc_) {
    *parameter = argv_[next_++];
    const std::string_view p = *parameter;
    if (!options_) {
      *kind = Kind::kName;
      return true;
    }
    if (p == "--") {
      options_ = false;
      continue;
    }
    if (p == "?" || p == "-?" || p == "/?" || p == "-h" || p == "--help")
      *kind = Kind::kUsage;
    else if (p == "--version")
      *kind = Kind::kVersion;
    else if (p == "-q" || p == "--quiet")
      *kind = Kind::kQuiet;
    else if (p.size() > 1 && p[0] == '-')
      *kind = Kind::kOption;  // taken as a name, an option misspelt would become a file
    else
      *kind = Kind::kName;
    return true;
  }
  return false;
}

const char* OptionReader::Value() { return next_ < argc_ ? argv_[next_++] : nullptr; }
