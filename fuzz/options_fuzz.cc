// Both tools' command lines over arbitrary parameters: the bytes of an
// input, cut at each NUL. Whatever they are, a parameter that looks like
// an option never becomes a name unless -- came before it (or it is -f's
// value), one that is refused is an option, markglean's copy's name comes
// before its text file's, and stripflip's names keep their order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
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

bool LooksLikeOption(const char* p) { return p[0] == '-' && p[1] != '\0'; }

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
  const CommandLine line = ParseCommandLine(argc, argv.data());

  int endOfOptions = argc;  // the index of the first --
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      endOfOptions = i;
      break;
    }
  }
  const int copy = line.copyName == nullptr ? -1 : IndexOf(argv, line.copyName);
  const int text = line.textName == nullptr ? -1 : IndexOf(argv, line.textName);
  Check(line.copyName == nullptr || copy > 0, "the copy's name is a parameter");
  Check(line.textName == nullptr || text > copy, "the text file's name follows the copy's");
  for (int name : {copy, text}) {
    if (name > 0 && LooksLikeOption(argv[name]))
      Check(name > endOfOptions, "an option became a name before --");
  }
  if (line.request == CommandLine::Request::kUnknownOption) {
    const int refused = IndexOf(argv, line.unknownOption);
    Check(refused > 0 && refused < endOfOptions && LooksLikeOption(line.unknownOption),
          "what was refused is an option before --");
  }

  const StripflipLine faxLine = ParseStripflipLine(argc, argv.data());
  int previous = 0;
  for (const char* name : faxLine.names) {
    const int at = IndexOf(argv, name);
    Check(at > previous, "stripflip's names are parameters, in order");
    previous = at;
    const bool fValue = std::strcmp(argv[at - 1], "-f") == 0 && at - 1 < endOfOptions;
    if (LooksLikeOption(name) || std::strcmp(name, "?") == 0)
      Check(at > endOfOptions || fValue, "an option became one of stripflip's names before --");
  }
  if (faxLine.request == StripflipLine::Request::kUnknownOption) {
    const int refused = IndexOf(argv, faxLine.refused);
    Check(refused > 0 && refused < endOfOptions && LooksLikeOption(faxLine.refused),
          "what stripflip refused is an option before --");
  }
  Check(faxLine.fillOrder <= 2, "a FillOrder other than 1 or 2");
  return 0;
}
