/*
 * Checks ParseStripflipLine with table-driven parameter lists. Each case is turned into a fresh
 * argv, parsed, and compared as a Parsed value holding the request, flags, fill order, names and
 * refused text. Parsing each case twice shows that nothing carries over between calls. One test
 * sets POSIXLY_CORRECT to show that options after names are still read, and another checks that
 * --by-data is accepted only alongside -f.
 */
#include "stripflip/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Request = StripflipLine::Request;

// A comparable copy of a StripflipLine whose strings are owned here, so it outlives the argv it
// came from; byData is left out and checked in its own test.
struct Parsed {
  Request request;
  bool quiet, dryRun;
  std::uint32_t fillOrder;
  std::vector<std::string> names;
  std::string refused;  // "" for none
  bool operator==(const Parsed&) const = default;
};

// The parameters are taken by value and argv is built over the copies' buffers; the parser
// overwrites argv slots with name pointers, so each call needs the argv made here.
Parsed Parse(std::vector<std::string> parameters) {
  std::vector<char*> argv = {const_cast<char*>("stripflip")};
  for (std::string& p : parameters) argv.push_back(p.data());
  const StripflipLine line = ParseStripflipLine(static_cast<int>(argv.size()), argv.data());
  Parsed p{line.request, line.quiet, line.dryRun, line.fillOrder, {}, std::string(line.refused)};
  for (const char* name : line.names) p.names.push_back(name);
  return p;
}

// Lets gtest print a Parsed when an expectation fails: the request as a number, then the flags,
// fill order, refused text and names.
void PrintTo(const Parsed& p, std::ostream* os) {
  *os << static_cast<int>(p.request) << (p.quiet ? " quiet" : "") << (p.dryRun ? " dry" : "")
      << " fill=" << p.fillOrder << " refused=" << p.refused << " names:";
  for (const std::string& n : p.names) *os << " " << n;
}

// The rows also cover bundles, shortened long options, and -- ending the options; a question mark
// asks for usage only when it stands alone or after - or /.
TEST(StripflipLine, OptionsAndNames) {
  struct Case {
    std::vector<std::string> parameters;
    Parsed parsed;
  };
  // Each case gives the parameters after the program name and the whole expected result; where
  // parsing stops early, the names are only those gathered before the deciding parameter, as with
  // a.tif before -x.
  const Case cases[] = {
      {{}, {Request::kRun, false, false, 0, {}, ""}},
      {{"a.tif", "b.tif", "c.tif"},
       {Request::kRun, false, false, 0, {"a.tif", "b.tif", "c.tif"}, ""}},
      {{"a.tif", "-q", "b.tif"}, {Request::kRun, true, false, 0, {"a.tif", "b.tif"}, ""}},
      {{"-f", "lsb2msb", "a.tif"}, {Request::kRun, false, false, 2, {"a.tif"}, ""}},
      {{"a.tif", "-f", "msb2lsb"}, {Request::kRun, false, false, 1, {"a.tif"}, ""}},
      {{"-f", "msb2lsb", "-f", "lsb2msb", "a"}, {Request::kRun, false, false, 2, {"a"}, ""}},
      {{"-n", "a.tif"}, {Request::kRun, false, true, 0, {"a.tif"}, ""}},
      {{"--dry-run", "--quiet", "a"}, {Request::kRun, true, true, 0, {"a"}, ""}},
      // Short options bundle, a value joined to its option or in a bundle's
      // last place; long options may be cut short.
      {{"-nq", "a"}, {Request::kRun, true, true, 0, {"a"}, ""}},
      {{"-flsb2msb", "a"}, {Request::kRun, false, false, 2, {"a"}, ""}},
      {{"-qnf", "msb2lsb", "a"}, {Request::kRun, true, true, 1, {"a"}, ""}},
      {{"--dry", "--qu", "a"}, {Request::kRun, true, true, 0, {"a"}, ""}},
      // A file name with a question mark is a name.
      {{"fax?.tif", "x/?"}, {Request::kRun, false, false, 0, {"fax?.tif", "x/?"}, ""}},
      {{"--", "-q", "?", "--"}, {Request::kRun, false, false, 0, {"-q", "?", "--"}, ""}},
      {{"a", "--", "-n"}, {Request::kRun, false, false, 0, {"a", "-n"}, ""}},
      {{"-", "a"}, {Request::kRun, false, false, 0, {"-", "a"}, ""}},
      {{"", "a"}, {Request::kRun, false, false, 0, {"", "a"}, ""}},
      {{"?"}, {Request::kUsage, false, false, 0, {}, ""}},
      {{"a.tif", "-?"}, {Request::kUsage, false, false, 0, {"a.tif"}, ""}},
      {{"/?", "--bad"}, {Request::kUsage, false, false, 0, {}, ""}},
      {{"-q", "-h"}, {Request::kUsage, true, false, 0, {}, ""}},
      {{"-qh"}, {Request::kUsage, true, false, 0, {}, ""}},
      {{"--help"}, {Request::kUsage, false, false, 0, {}, ""}},
      {{"--version", "-x"}, {Request::kVersion, false, false, 0, {}, ""}},
      {{"--vers"}, {Request::kVersion, false, false, 0, {}, ""}},
      {{"a.tif", "-x", "--help"}, {Request::kUnknownOption, false, false, 0, {"a.tif"}, "-x"}},
      // In a bundle, the letter refused is named alone.
      {{"-nxq"}, {Request::kUnknownOption, false, true, 0, {}, "-x"}},
      {{"--quiet", "-x"}, {Request::kUnknownOption, true, false, 0, {}, "-x"}},
      {{"--dry-run=yes"}, {Request::kUnknownOption, false, false, 0, {}, "--dry-run=yes"}},
      {{"--bogus=1", "a"}, {Request::kUnknownOption, false, false, 0, {}, "--bogus=1"}},
      {{"---"}, {Request::kUnknownOption, false, false, 0, {}, "---"}},
      {{"-:"}, {Request::kUnknownOption, false, false, 0, {}, "-:"}},
      {{"-f", "LSB2MSB", "a"}, {Request::kBadFillOrder, false, false, 0, {}, "LSB2MSB"}},
      {{"-f", "--help"}, {Request::kBadFillOrder, false, false, 0, {}, "--help"}},
      {{"-f", ""}, {Request::kBadFillOrder, false, false, 0, {}, ""}},
      {{"a", "-f"}, {Request::kNoFillOrder, false, false, 0, {"a"}, ""}},
      {{"-nf"}, {Request::kNoFillOrder, false, true, 0, {}, ""}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.parameters) shown += p + " ";
    EXPECT_EQ(c.parsed, Parse(c.parameters)) << shown;
    // The C library's reader starts afresh each time.
    EXPECT_EQ(c.parsed, Parse(c.parameters)) << shown << "(again)";
  }
}

// POSIXLY_CORRECT would have getopt stop at the first name; the tools take
// no settings but their command line.
TEST(StripflipLine, OptionsAfterNamesWhateverTheEnvironment) {
  // It is removed right after the parse, so later tests run without it.
  setenv("POSIXLY_CORRECT", "1", 1);
  const Parsed parsed = Parse({"a", "-n", "b"});
  unsetenv("POSIXLY_CORRECT");
  // Had getopt honoured the variable, -n after a would have been a name; here it still sets
  // dryRun, and only a and b are names.
  EXPECT_EQ((Parsed{Request::kRun, false, true, 0, {"a", "b"}, ""}), parsed);
}

// --by-data goes with -f, wherever either stands; alone it is refused,
// unless the usage text or the version was asked for.
TEST(StripflipLine, ByDataNeedsAnOrder) {
  // Only the request, byData and fillOrder are checked; the rest of the line is covered by
  // OptionsAndNames.
  struct Case {
    std::vector<std::string> parameters;
    Request request;
    bool byData;
    std::uint32_t fillOrder;
  };
  // The last case shows --help deciding before the --by-data check: byData is set, yet the request
  // stays kUsage.
  const Case cases[] = {
      {{"-f", "lsb2msb", "--by-data", "a"}, Request::kRun, true, 2},
      {{"--by-data", "a", "-fmsb2lsb"}, Request::kRun, true, 1},
      {{"--by", "-f", "lsb2msb", "a"}, Request::kRun, true, 2},
      {{"-f", "lsb2msb", "a"}, Request::kRun, false, 2},
      {{"--by-data", "a"}, Request::kByDataAlone, true, 0},
      {{"-n", "--by-data"}, Request::kByDataAlone, true, 0},
      {{"--by-data", "--help"}, Request::kUsage, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("stripflip")};
    // Copied because c is const and argv needs writable buffers.
    std::vector<std::string> parameters = c.parameters;
    for (std::string& p : parameters) argv.push_back(p.data());
    const StripflipLine line = ParseStripflipLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(c.request, line.request) << c.parameters[0];
    EXPECT_EQ(c.byData, line.byData) << c.parameters[0];
    EXPECT_EQ(c.fillOrder, line.fillOrder) << c.parameters[0];
  }
}

}  // namespace
