/*
 * Turns markglean's argv into a CommandLine by walking OptionReader's results in order. Names fill
 * the copy first, then the text file. The first result that asks for usage or the version, names
 * an unknown option or gives a third name returns at once, with the fields gathered so far. One
 * table drives both parsing and the usage text that SayMarkgleanOptions prints.
 */
#include "markglean/options.h"

#include <iterator>

#include "platform/options.h"

namespace {

// Both ids are above any byte value, so these long-only options cannot share an id with a short
// letter such as 'q' or 'h'.
constexpr int kVersion = 256;
constexpr int kStrict = 257;

constexpr OptionRow kOptions[] = {
    {'q', "quiet", nullptr, "only warnings and failures, on standard error"},
    {kStrict, "strict", nullptr, "fail, and stop the copy, where marked text may be missed"},
    {'h', "help", nullptr, "show this text"},
    {kVersion, "version", nullptr, "show the version"},
};
static_assert(std::size(kOptions) <= OptionReader::kMaxOptions);

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  OptionReader reader(argc, argv, kOptions);
  OptionReader::Kind kind;
  while (reader.Next(&kind)) {
    switch (kind) {
      case OptionReader::Kind::kName:
        if (line.copyName == nullptr) {
          line.copyName = reader.value();
        } else if (line.textName == nullptr) {
          line.textName = reader.value();
        } else {
          line.request = CommandLine::Request::kExtraOperand;
          line.unknownOption = reader.value();
          return line;
        }
        // A name has no id, so continue skips the id switch below.
        continue;
      case OptionReader::Kind::kUsage:
        line.request = CommandLine::Request::kUsage;
        return line;
      case OptionReader::Kind::kUnknown:
      case OptionReader::Kind::kNoValue:  // no option of markglean's takes a value
        line.request = CommandLine::Request::kUnknownOption;
        line.unknownOption = reader.refused();
        return line;
      case OptionReader::Kind::kOption:
        break;
    }
    switch (reader.id()) {
      case 'q':
        line.quiet = true;
        break;
      case kStrict:
        line.strict = true;
        break;
      case 'h':
        line.request = CommandLine::Request::kUsage;
        return line;
      case kVersion:
        line.request = CommandLine::Request::kVersion;
        return line;
    }
  }
  return line;
}

void SayMarkgleanOptions(Reporter* reporter) { SayOptions(kOptions, reporter); }
