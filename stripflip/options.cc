/*
 * Parses stripflip's parameters through the platform OptionReader over the kOptions table, setting
 * StripflipLine's flags and gathering file names in place in argv. The first request for usage or
 * the version, and the first refusal, returns at once. The check that --by-data came with -f runs
 * only after every parameter has been read.
 */
#include "stripflip/options.h"

#include <iterator>

#include "platform/options.h"

namespace {

// Numbers above 255 name options without a letter, so they cannot clash with any single-byte short
// option.
constexpr int kVersion = 256;
constexpr int kByData = 257;

constexpr OptionRow kOptions[] = {
    {'n', "dry-run", nullptr, "say what a run would do to each page, change nothing"},
    {'q', "quiet", nullptr, "only warnings and failures, on standard error"},
    {'f', nullptr, "lsb2msb|msb2lsb", "every page to FillOrder 2 (lsb2msb) or 1 (msb2lsb)"},
    {kByData, "by-data", nullptr, "with -f: mirror a page when its data is in the other order"},
    {'h', "help", nullptr, "show this text"},
    {kVersion, "version", nullptr, "show the version"},
};
static_assert(std::size(kOptions) <= OptionReader::kMaxOptions);

}  // namespace

StripflipLine ParseStripflipLine(int argc, char** argv) {
  StripflipLine line;
  OptionReader reader(argc, argv, kOptions);
  OptionReader::Kind kind;
  std::size_t named = 0;
  while (reader.Next(&kind)) {
    switch (kind) {
      case OptionReader::Kind::kName:
        // Every parameter before this one has been read: the slot is free.
        argv[1 + named] = const_cast<char*>(reader.value());
        // The span grows by one each time, so it covers exactly the names read so far.
        line.names = {argv + 1, ++named};
        continue;
      case OptionReader::Kind::kUsage:
        line.request = StripflipLine::Request::kUsage;
        return line;
      case OptionReader::Kind::kUnknown:
        line.request = StripflipLine::Request::kUnknownOption;
        line.refused = reader.refused();
        return line;
      case OptionReader::Kind::kNoValue:
        line.request = StripflipLine::Request::kNoFillOrder;
        return line;
      case OptionReader::Kind::kOption:
        break;
    }
    // Only kOption reaches here, so reader.id() is one of kOptions' letters or one of the two
    // numbers above.
    switch (reader.id()) {
      case 'n':
        line.dryRun = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      case 'f': {
        const std::string_view order = reader.value();
        // Only the two exact spellings, case included, are accepted; anything else yields 0 and is
        // refused below. A later -f overrides an earlier one.
        line.fillOrder = order == "lsb2msb" ? 2 : order == "msb2lsb" ? 1 : 0;
        if (line.fillOrder == 0) {
          line.request = StripflipLine::Request::kBadFillOrder;
          line.refused = order;
          return line;
        }
        break;
      }
      case 'h':
        line.request = StripflipLine::Request::kUsage;
        return line;
      case kVersion:
        line.request = StripflipLine::Request::kVersion;
        return line;
      case kByData:
        line.byData = true;
        break;
    }
  }
  // Without an order to bring the data to, reading it decides nothing.
  if (line.byData && line.fillOrder == 0) line.request = StripflipLine::Request::kByDataAlone;
  return line;
}

void SayStripflipOptions(Reporter* reporter) { SayOptions(kOptions, reporter); }
