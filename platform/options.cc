#include "platform/options.h"

#include <algorithm>

#include "platform/report.h"

namespace {

bool IsLetter(int id) { return id > 0 && id < 256; }

bool IsLong(const char* parameter) { return parameter[0] == '-' && parameter[1] == '-'; }

// "-x" for every byte x: a short option refused, in storage that outlives
// the reader.
struct ShortSpellings {
  char text[256][2];
  constexpr ShortSpellings() : text() {
    for (int c = 0; c < 256; ++c) {
      text[c][0] = '-';
      text[c][1] = static_cast<char>(c);
    }
  }
};
constexpr ShortSpellings kShortSpellings;

}  // namespace

OptionReader::OptionReader(int argc, char** argv, std::span<const OptionRow> options)
    : argc_(argc), argv_(argv), options_(options.first(std::min(options.size(), kMaxOptions))) {
  char* letters = shortOptions_;
  *letters++ = '-';  // names are returned in their place, as options are
  *letters++ = ':';  // quiet, and a missing value told apart
  option* longOption = longOptions_;
  for (const OptionRow& row : options_) {
    if (IsLetter(row.id)) {
      *letters++ = static_cast<char>(row.id);
      if (row.value != nullptr) *letters++ = ':';
    }
    if (row.name != nullptr)
      *longOption++ = {row.name, row.value != nullptr ? required_argument : no_argument, nullptr,
                       row.id};
  }
  optind = 0;  // GNU's getopt starts afresh, forgetting any earlier reader
  opterr = 0;
}

bool OptionReader::Next(Kind* kind) {
  id_ = 0;
  value_ = nullptr;
  refused_ = {};
  if (rest_ > 0) {
    if (rest_ >= argc_) return false;
    *kind = Kind::kName;
    value_ = argv_[rest_++];
    return true;
  }
  // Before the call, optind is the parameter the next option comes from,
  // the one a bundle of short options is being read from included.
  const int at = std::max(optind, 1);
  const int c = getopt_long(argc_, argv_, shortOptions_, longOptions_, nullptr);
  switch (c) {
    case -1:
      // The end, or "--": optind is the first name after it.
      rest_ = std::max(optind, 1);
      return Next(kind);
    case 1: {
      const std::string_view name = optarg;
      *kind = name == "?" || name == "/?" ? Kind::kUsage : Kind::kName;
      value_ = optarg;
      return true;
    }
    case '?':
      if (!IsLong(argv_[at]) && optopt == '?') {
        *kind = Kind::kUsage;
        return true;
      }
      *kind = Kind::kUnknown;
      break;
    case ':':
      *kind = Kind::kNoValue;
      id_ = optopt;
      break;
    default:
      *kind = Kind::kOption;
      id_ = c;
      value_ = optarg;
      return true;
  }
  // Refused: a long option as it was written, a short one by its letter
  // alone, since the others of its bundle may be fine.
  if (IsLong(argv_[at])) {
    refused_ = argv_[at];
  } else {
    refused_ = std::string_view(kShortSpellings.text[static_cast<unsigned char>(optopt)], 2);
  }
  return true;
}

void SayOptions(std::span<const OptionRow> options, Reporter* reporter) {
  // "-q, --quiet", "-f VALUE", "    --version", "    --name=VALUE".
  auto spell = [](const OptionRow& row, LineText* text) {
    if (IsLetter(row.id)) {
      const char letter[] = {'-', static_cast<char>(row.id)};
      text->Add(std::string_view(letter, 2));
      if (row.name != nullptr) text->Add(", ");
    } else {
      text->Add("    ");
    }
    if (row.name != nullptr) text->Add("--").Add(row.name);
    if (row.value != nullptr) text->Add(row.name != nullptr ? "=" : " ").Add(row.value);
  };
  std::size_t width = 2;  // "--"
  for (const OptionRow& row : options) {
    LineText text;
    spell(row, &text);
    width = std::max(width, text.view().size());
  }
  auto say = [&](const LineText& left, std::string_view help) {
    LineText line;
    line.Add("  ").Add(left.view());
    for (std::size_t n = left.view().size(); n < width + 2; ++n) line.Add(" ");
    reporter->Say(line.Add(help).view());
  };
  for (const OptionRow& row : options) {
    LineText left;
    spell(row, &left);
    say(left, row.help);
  }
  LineText end;
  say(end.Add("--"), "end the options: every parameter after it is a name");
}
