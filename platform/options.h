// The command-line grammar both tools share, read by getopt_long(3) as
// users know it from other tools: short options bundle (-qn), a value
// follows its option joined or apart (-flsb2msb, -f lsb2msb), a long option
// may be cut short where no other begins alike (--dry), and options come
// anywhere before "--", which ends them. "-" is a name. ?, /? and -?
// ask for the usage text, as -h and --help do where a tool lists them.
// The parameters are read in their order, whatever POSIXLY_CORRECT says:
// the tools take no settings but their command line.
#ifndef PLATFORM_OPTIONS_H
#define PLATFORM_OPTIONS_H

#include <getopt.h>

#include <cstddef>
#include <span>
#include <string_view>

class Reporter;

// One option of a tool's table, from which the reader and the usage text
// are made alike: a new option is one row here and one branch in the tool.
struct OptionRow {
  // What the reader gives for it: its letter, the short option, or for a
  // long option alone a number above 255.
  int id;
  const char* name;   // the long option without "--", or null
  const char* value;  // the value's name in the usage text, or null when it takes none
  const char* help;   // what it does, for the usage text
};

class OptionReader {
 public:
  // The most options a table may hold.
  static constexpr std::size_t kMaxOptions = 16;

  // What a parameter was taken for:
  //   kOption   an option of the table; id(), and value() when it takes one
  //   kName     a name, in value()
  //   kUsage    ?, /? or -? before "--"
  //   kUnknown  an option not in the table, or given a value it takes none
  //             of; refused() spells it as the user wrote it ("-x",
  //             "--bogus", "--quiet=yes"), and stays good once the reader
  //             has gone
  //   kNoValue  an option that takes a value came last; id() and refused()
  enum class Kind { kOption, kName, kUsage, kUnknown, kNoValue };

  // Reads argv[1] onwards. getopt_long keeps its place in the C library's
  // globals, which this starts afresh: one reader at a time.
  OptionReader(int argc, char** argv, std::span<const OptionRow> options);
  OptionReader(const OptionReader&) = delete;
  OptionReader& operator=(const OptionReader&) = delete;

  // The next parameter; false when none is left.
  bool Next(Kind* kind);

  int id() const { return id_; }
  const char* value() const { return value_; }
  std::string_view refused() const { return refused_; }

 private:
  int argc_;
  char** argv_;
  std::span<const OptionRow> options_;
  option longOptions_[kMaxOptions + 1] = {};
  // "-:" (in order, quiet), then a letter, and ":" for a value, an option.
  char shortOptions_[2 + 2 * kMaxOptions + 1] = {};
  int rest_ = 0;  // after "--", the next name; 0 before
  int id_ = 0;
  const char* value_ = nullptr;
  std::string_view refused_;  // in argv, or in static storage: it outlives the reader
};

// The options of a table, one line each, their help aligned, and a line
// for "--": the usage text's list of options.
void SayOptions(std::span<const OptionRow> options, Reporter* reporter);

#endif
