#include "markglean/cupsfilter.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "markglean/markglean.h"
#include "platform/files.h"
#include "platform/report.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr std::string_view kStrictOption = "markglean-strict";

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Reads CUPS's option string one option at a time, as cupsParseOptions
// does: names end at "=" or a space; a value runs to the next space
// outside quotes ('' or "") and braces, a backslash taking the character
// after it as it is; a name without a value is a boolean, true, or false
// when it begins with "no".
class OptionString {
 public:
  explicit OptionString(std::string_view text) : text_(text) {}

  // The next option; false at the end. `value` holds it decoded, cut
  // where it does not fit.
  bool Next(std::string_view* name, LineText* value) {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    if (at_ == text_.size()) return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '=' && !IsSpace(text_[at_])) ++at_;
    *name = text_.substr(start, at_ - start);
    value->Clear();
    if (at_ == text_.size() || text_[at_] != '=') {
      const bool no = name->starts_with("no");
      if (no) name->remove_prefix(2);
      value->Add(no ? "false" : "true");
      return true;
    }
    ++at_;
    int braces = 0;
    while (at_ < text_.size() && (braces > 0 || !IsSpace(text_[at_]))) {
      const char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        value->Add(text_.substr(at_++, 1));
      } else if ((c == '\'' || c == '"') && braces == 0) {
        while (at_ < text_.size() && text_[at_] != c) {
          if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
          value->Add(text_.substr(at_++, 1));
        }
        if (at_ < text_.size()) ++at_;  // the closing quote
      } else {
        braces += c == '{' ? 1 : c == '}' && braces > 0 ? -1 : 0;
        value->Add(std::string_view(&c, 1));
      }
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// What markglean's exit statuses mean for the job, for the line that
// stops it.
std::string_view WhyStopped(int status) {
  switch (status) {
    case 1:
      return "markglean refused it";
    case 2:
      return "reading the job failed";
    case 3:
      return "writing the copy or the text file failed";
    case 4:
      return "the job ends inside a marked region";
    case 5:
      return "the job ends inside an open string literal";
    case 6:
      return "MARKGLEAN stands outside any marker markglean read: marked text it cannot read";
    case 7:
      return "the job has %%Page: comments but counts no page";
  }
  return "markglean did not finish it";
}

// Whether the job came to CUPS as PostScript, by the type CUPS tells a
// filter in CONTENT_TYPE; a filter run by hand, without one, is given
// PostScript. CUPS makes PostScript of text and PDF with Ghostscript, whose
// pages keep their text in streams that markglean copies unexamined: it
// can neither take marked text from them nor tell that there is some.
bool IsPostScript(const char* type) {
  if (type == nullptr) return true;
  const std::string_view t = type;
  return t == "application/postscript" || t == "application/vnd.cups-postscript";
}

// The job's file, when CUPS names one, becomes standard input, where
// markglean reads the job. Returns 0 or the exit status.
int TakeJobFile(const char* file, Reporter* reporter) {
  int fd = -1;
  if (const int error = sys::Open(file, O_RDONLY | O_NOCTTY, 0, &fd); error != 0) {
    reporter->Fail("cannot open", file, error);
    return 1;
  }
  const int error = sys::Dup2(fd, kStandardInput);
  sys::Close(fd);
  if (error == 0) return 0;
  reporter->Fail("reading", file, error);
  return 1;
}

// kSpoolFolder/ID and the ending, as a C string in `path`: at most 10
// digits and 9 letters, so it fits.
void PathOf(std::string_view id, std::string_view ending, char (&path)[64]) {
  char* at = path;
  for (std::string_view piece : {kSpoolFolder, std::string_view("/"), id, ending})
    at = std::copy(piece.begin(), piece.end(), at);
  *at = '\0';
}

// Gone, or never there. Returns 0 or the exit status.
int Remove(const char* path, Reporter* reporter) {
  const int error = sys::Unlink(path);
  if (error == 0 || error == ENOENT) return 0;
  reporter->Fail("cannot remove", path, error);
  return 1;
}

// markglean on the job, the copy to standard output and the marked text
// to `part`, quietly, failing closed unless told otherwise. Returns its
// exit status.
int Glean(Strictness strictness, char* program, char* part, Reporter* reporter) {
  // Made readable by the group, as which a backend that is not root's
  // runs; CUPS starts filters with a mask that keeps files to their owner.
  sys::Umask(027);
  char quiet[] = "-q", strict[] = "--strict", end[] = "--", copy[] = "-";
  char* line[7];
  int count = 0;
  line[count++] = program;
  line[count++] = quiet;
  if (strictness != Strictness::kOff) line[count++] = strict;
  line[count++] = end;
  line[count++] = copy;
  line[count++] = part;
  line[count] = nullptr;
  return Markglean(count, line, reporter);
}

}  // namespace

bool IsJobId(std::string_view id) {
  if (id.empty() || id.size() > 10 || id[0] == '0') return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

Strictness StrictnessOf(std::string_view options) {
  Strictness strictness = Strictness::kOn;
  OptionString reader(options);
  std::string_view name;
  LineText value;
  while (reader.Next(&name, &value)) {
    if (name != kStrictOption) continue;
    const std::string_view v = value.view();
    if (SameWord(v, "true") || SameWord(v, "yes") || SameWord(v, "on"))
      strictness = Strictness::kOn;
    else if (SameWord(v, "false") || SameWord(v, "no") || SameWord(v, "off"))
      strictness = Strictness::kOff;
    else
      strictness = Strictness::kUnclear;
  }
  return strictness;
}

int CupsFilter(int argc, char** argv) {
  Reporter reporter("markglean-cups");
  if (argc != 6 && argc != 7) {
    // Run by hand, not by CUPS: said as filters say it.
    reporter.Complain({"usage: job-id user title copies options [file]"});
    return 1;
  }
  reporter.SetProtocol(Reporter::Protocol::kCups);
  // Neither the id nor the options are echoed: what a user sent could
  // forge a line of the log.
  const std::string_view id = argv[1];
  if (!IsJobId(id)) {
    reporter.Complain({"the job id is not a job number"});
    return 1;
  }
  const Strictness strictness = StrictnessOf(argv[5]);
  if (strictness == Strictness::kUnclear)
    reporter.Warn(kStrictOption, "neither true nor false - the job fails closed all the same");

  // The text file is written under a name of its own and takes the job's
  // only once the job has passed: a backend that finds JOB.txt finds it
  // whole, and finds none for a job that failed, even one tried before.
  char textName[64], partName[64];
  PathOf(id, ".txt", textName);
  PathOf(id, ".txt.part", partName);
  if (Remove(textName, &reporter) != 0) return 1;
  if (strictness != Strictness::kOff && !IsPostScript(std::getenv("CONTENT_TYPE"))) {
    reporter.Complain({"job ", id,
                       " stopped: CUPS made it PostScript from another format, whose text "
                       "markglean cannot read"});
    return 1;
  }
  if (argc == 7) {
    if (TakeJobFile(argv[6], &reporter) != 0) return 1;
  }

  // markglean closes the copy once it is written, standard output too:
  // the backend would see the end of its input before the text file has
  // its name. A second descriptor holds the pipe open until the filter
  // ends.
  int held = -1;
  if (const int error = sys::Dup(kStandardOutput, &held); error != 0) {
    reporter.Fail("cannot duplicate", "standard output", error);
    return 1;
  }
  if (const int status = Glean(strictness, argv[0], partName, &reporter); status != 0) {
    Remove(partName, &reporter);
    LineText why;
    why.Add("job ").Add(id).Add(" stopped: ").Add(WhyStopped(status)).Add(" (status ");
    reporter.Complain({why.AddNumber(status).Add(")").view()});
    return 1;
  }
  if (const int error = sys::Rename(partName, textName); error != 0) {
    reporter.Fail("cannot rename", partName, error);
    Remove(partName, &reporter);
    return 1;
  }
  reporter.Inform(textName, strictness == Strictness::kOff
                                ? "the job's marked text (not strict: markglean-strict=false)"
                                : "the job's marked text");
  return 0;
}
