/*
 * Checks ParseCommandLine against tables of parameter lists. Each result is flattened into Parsed,
 * so one equality covers the request, the quiet flag and the three names. Parse puts the program
 * name first in argv and points the rest into its own copy of the strings. Each name is copied
 * into a std::string before that copy goes away.
 */
#include "markglean/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Request = CommandLine::Request;

struct Parsed {
  Request request;
  bool quiet;
  std::string copy, text, unknown;  // "" for none
  bool operator==(const Parsed&) const = default;
};

Parsed Parse(std::vector<std::string> parameters) {
  std::vector<char*> argv = {const_cast<char*>("markglean")};
  for (std::string& p : parameters) argv.push_back(p.data());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  // A null name becomes "", so a missing name and an empty one compare equal.
  auto text = [](const char* s) { return std::string(s == nullptr ? "" : s); };
  return {line.request, line.quiet, text(line.copyName), text(line.textName),
          std::string(line.unknownOption)};
}

// Lets gtest print a failing Parsed as its request's number and fields.
void PrintTo(const Parsed& p, std::ostream* os) {
  *os << static_cast<int>(p.request) << (p.quiet ? " quiet" : "") << " copy=" << p.copy
      << " text=" << p.text << " unknown=" << p.unknown;
}

TEST(CommandLine, OptionsAndNames) {
  struct Case {
    std::vector<std::string> parameters;
    Parsed parsed;
  };
  // Several cases check that nothing after the deciding parameter is read. With
  // {"a","b","c","--version"}, parsing stops at "c" as a third name, so --version is never seen.
  // With {"a.ps","-h","--bad"}, the result is kUsage with copy a.ps kept and --bad unread.
  const Case cases[] = {
      {{}, {Request::kRun, false, "", "", ""}},
      {{"a.ps", "a.txt", "third"}, {Request::kExtraOperand, false, "a.ps", "a.txt", "third"}},
      {{"a", "b", "c", "--version"}, {Request::kExtraOperand, false, "a", "b", "c"}},
      {{"--", "a", "b", "-q"}, {Request::kExtraOperand, false, "a", "b", "-q"}},
      {{"-q", "a.ps"}, {Request::kRun, true, "a.ps", "", ""}},
      {{"a.ps", "--quiet", "a.txt"}, {Request::kRun, true, "a.ps", "a.txt", ""}},
      {{"-", "a.txt"}, {Request::kRun, false, "-", "a.txt", ""}},
      {{"--", "-q", "--help"}, {Request::kRun, false, "-q", "--help", ""}},
      {{"--", "?", "-"}, {Request::kRun, false, "?", "-", ""}},
      {{"--", "--"}, {Request::kRun, false, "--", "", ""}},
      {{"a?b.ps", "x/?"}, {Request::kRun, false, "a?b.ps", "x/?", ""}},
      {{"?"}, {Request::kUsage, false, "", "", ""}},
      {{"-?"}, {Request::kUsage, false, "", "", ""}},
      {{"/?"}, {Request::kUsage, false, "", "", ""}},
      {{"a.ps", "-h", "--bad"}, {Request::kUsage, false, "a.ps", "", ""}},
      {{"-q", "--help"}, {Request::kUsage, true, "", "", ""}},
      {{"--version", "--bad"}, {Request::kVersion, false, "", "", ""}},
      {{"--bad", "--version"}, {Request::kUnknownOption, false, "", "", "--bad"}},
      {{"a.ps", "-qx"}, {Request::kUnknownOption, true, "a.ps", "", "-x"}},
      {{"--quiet=yes"}, {Request::kUnknownOption, false, "", "", "--quiet=yes"}},
      {{"--help=me"}, {Request::kUnknownOption, false, "", "", "--help=me"}},
      // Bundled, cut short.
      {{"-qh"}, {Request::kUsage, true, "", "", ""}},
      {{"-q?"}, {Request::kUsage, true, "", "", ""}},
      {{"--vers"}, {Request::kVersion, false, "", "", ""}},
      {{"--qu", "a.ps"}, {Request::kRun, true, "a.ps", "", ""}},
      {{"--?"}, {Request::kUnknownOption, false, "", "", "--?"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.parameters) shown += p + " ";
    EXPECT_EQ(c.parsed, Parse(c.parameters)) << shown;
    // A second parse of the same parameters must give the same result, so no state may carry over
    // between calls.
    EXPECT_EQ(c.parsed, Parse(c.parameters)) << shown << "(again)";
  }
}

// --strict asks for it anywhere before "--"; after, it is a name.
TEST(CommandLine, Strict) {
  std::vector<std::string> strict = {"a.ps", "--strict"};
  std::vector<char*> argv = {const_cast<char*>("markglean"), strict[0].data(), strict[1].data()};
  CommandLine line = ParseCommandLine(3, argv.data());
  EXPECT_TRUE(line.strict);
  EXPECT_EQ(CommandLine::Request::kRun, line.request);
  std::vector<std::string> name = {"--", "--strict"};
  argv = {const_cast<char*>("markglean"), name[0].data(), name[1].data()};
  line = ParseCommandLine(3, argv.data());
  EXPECT_FALSE(line.strict);
  EXPECT_STREQ("--strict", line.copyName);
  // With argc 1 only the program name is read, so strict keeps its default of false.
  EXPECT_FALSE(ParseCommandLine(1, argv.data()).strict);
}

}  // namespace
