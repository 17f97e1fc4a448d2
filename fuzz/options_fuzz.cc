// Both tools' command lines over arbitrary parameters: the bytes of an
// input, cut at each NUL. Whatever they are, a name before -- never looks
// like an option or asks for the usage text, what is refused is an option
// written before --, markglean's copy's name comes before its text file's,
// stripflip's names keep their order, and a second reading of the same
// parameters gives the same line: the C library's reader starts afresh.
// The same bytes as a CUPS option string turn markglean-cups's failing
// closed off only where they name markglean-strict, and as a job id pass
// only as digits.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "markglean/cupsfilter.h"
#include "markglean/options.h"
#include "stripflip/options.h"

namespace {

using fuzz::Check;

// The index of the parameter `p` points to, or -1.
int IndexOf(const std::vector<char*>& argv, const char* p) {
  for (std::size_t i = 0; i < argv.size(); ++i)
    if (argv[i] == p) return static_cast<int>(i);
  return -1;
}

bool LooksLikeOption(std::string_view p) { return p.size() > 1 && p[0] == '-'; }
bool AsksForUsage(std::string_view p) { return p == "?" || p == "/?"; }

// What was refused is a long option given before --, as written, or one
// letter of a bundle of short options given before --.
bool RefusedBeforeEnd(const std::vector<char*>& argv, int endOfOptions, std::string_view refused) {
  if (refused.size() < 2 || refused[0] != '-') return false;
  for (int i = 1; i < endOfOptions; ++i) {
    const std::string_view p = argv[i];
    if (refused[1] == '-' && refused.data() == p.data() && refused == p) return true;
    if (refused.size() == 2 && LooksLikeOption(p) && p[1] != '-' &&
        p.find(refused[1], 1) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(data, data + size);
  bytes.push_back('\0');
  std::vector<char*> argv = {const_cast<char*>("markglean")};
  for (std::size_t start = 0; start < bytes.size();) {
    argv.push_back(bytes.data() + start);
    start += std::strlen(bytes.data() + start) + 1;
  }
  const int argc = static_cast<int>(argv.size());

  int endOfOptions = argc;  // the index of the first --
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      endOfOptions = i;
      break;
    }
  }

  std::vector<char*> markArgv = argv;
  const CommandLine line = ParseCommandLine(argc, markArgv.data());
  const int copy = line.copyName == nullptr ? -1 : IndexOf(argv, line.copyName);
  const int text = line.textName == nullptr ? -1 : IndexOf(argv, line.textName);
  Check(line.copyName == nullptr || copy > 0, "the copy's name is a parameter");
  Check(line.textName == nullptr || text > copy, "the text file's name follows the copy's");
  for (int name : {copy, text}) {
    if (name > 0 && (LooksLikeOption(argv[name]) || AsksForUsage(argv[name])))
      Check(name > endOfOptions, "an option became a name before --");
  }
  if (line.request == CommandLine::Request::kUnknownOption)
    Check(RefusedBeforeEnd(argv, endOfOptions, line.unknownOption),
          "what was refused is an option before --");
  std::vector<char*> again = argv;
  const CommandLine second = ParseCommandLine(argc, again.data());
  Check(second.request == line.request && second.quiet == line.quiet &&
            second.copyName == line.copyName && second.textName == line.textName &&
            second.unknownOption == line.unknownOption,
        "a second reading differs");

  // stripflip gathers its names at the front of the argv it is given.
  std::vector<char*> faxArgv = argv;
  const StripflipLine faxLine = ParseStripflipLine(argc, faxArgv.data());
  int previous = 0;
  for (const char* name : faxLine.names) {
    const int at = IndexOf(argv, name);
    Check(at > previous, "stripflip's names are parameters, in order");
    previous = at;
    if (LooksLikeOption(name) || AsksForUsage(name))
      Check(at > endOfOptions, "an option became one of stripflip's names before --");
  }
  if (faxLine.request == StripflipLine::Request::kUnknownOption)
    Check(RefusedBeforeEnd(argv, endOfOptions, faxLine.refused),
          "what stripflip refused is an option before --");
  Check(faxLine.fillOrder <= 2, "a FillOrder other than 1 or 2");

  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  if (whole.find("markglean-strict") == std::string_view::npos)
    Check(StrictnessOf(whole) == Strictness::kOn, "failing closed turned off by another option");
  if (IsJobId(whole))
    Check(std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; }),
          "a job id that is not all digits");
  std::vector<char*> faxAgain = argv;
  const StripflipLine faxSecond = ParseStripflipLine(argc, faxAgain.data());
  Check(faxSecond.request == faxLine.request && faxSecond.quiet == faxLine.quiet &&
            faxSecond.dryRun == faxLine.dryRun && faxSecond.fillOrder == faxLine.fillOrder &&
            faxSecond.refused == faxLine.refused &&
            std::equal(faxSecond.names.begin(), faxSecond.names.end(), faxLine.names.begin(),
                       faxLine.names.end()),
        "a second reading of stripflip's line differs");
  return 0;
}
