// The command-line grammar both tools share: options anywhere before
// "--", which ends them; ?, -?, /?, -h and --help ask for the usage text,
// --version for the version, -q and --quiet for quiet. Any other parameter
// that begins with "-" and is longer than "-" is an option, which the
// tool knows or refuses; the rest are names.
#ifndef PLATFORM_OPTIONS_H
#define PLATFORM_OPTIONS_H

class OptionReader {
 public:
  enum class Kind { kName, kOption, kUsage, kVersion, kQuiet };

  OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // The next parameter and its kind; false when none is left. "--" is
  // taken here and never returned, except as a name after the first.
  bool Next(Kind* kind, const char** parameter);

  // The parameter after an option that takes a value, whatever it looks
  // like, as getopt(3) takes it; null when there is none.
  const char* Value();

 private:
  int argc_;
  char** argv_;
  int next_ = 1;
  bool options_ = true;
};

#endif
