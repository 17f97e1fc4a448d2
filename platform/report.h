// What a tool says, in the manner of err(3): console lines, each ended by
// CR LF, on standard output unless the run sends them elsewhere, and
// warnings and failures on standard error, one line each, ended by LF and
// led by the program's name. Both tools say the same failure in the same
// words. Console lines are written as they occur, or gathered and written
// in batches where the tool asks for that.
#ifndef PLATFORM_REPORT_H
#define PLATFORM_REPORT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

// A line assembled from pieces in a fixed buffer; what does not fit is
// cut off.
class LineText {
 public:
  LineText& Add(std::string_view text);
  // Decimal, no leading zeros or spaces, "-" when negative.
  LineText& AddNumber(std::int64_t value);
  std::string_view view() const { return std::string_view(text_, length_); }
  void Clear() { length_ = 0; }

 private:
  char text_[512];
  std::size_t length_ = 0;
};

class Reporter {
 public:
  // Where console lines go: standard output; standard error, when
  // standard output carries a file the tool writes; or nowhere, when the
  // user asked for quiet.
  enum class Console { kStandardOutput, kStandardError, kNone };

  // Whom the lines on standard error are for: a person, or a CUPS
  // scheduler, which reads a filter's standard error line by line and
  // takes each line's first word for its kind, "ERROR:" for a failure,
  // "WARNING:" for a warning and "INFO:" for what helps, and logs it so.
  enum class Protocol { kPlain, kCups };

  // `program` is the name that leads every line on standard error.
  explicit Reporter(std::string_view program) : program_(program) {}
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // The most one batch of console lines takes: PIPE_BUF, the most that
  // a pipe takes in one piece, so that batches of processes sharing the
  // console do not mix.
  static constexpr std::size_t kBatchSize = 4096;

  void SetConsole(Console console) { console_ = console; }
  void SetProtocol(Protocol protocol) { protocol_ = protocol; }

  // From now on, console lines are gathered until Flush, or until the next
  // would not fit in a batch, rather than written one by one: a tool that
  // says many lines makes one write where it would make hundreds. The
  // tool flushes before it waits on anything, so that no line waits with
  // it.
  void GatherConsole() { gather_ = true; }

  // One console line of `text` and `more`, written or gathered whole: a
  // line goes out in one write where it fits in a batch, so that the lines
  // of processes sharing the console do not mix. Once a line could not be
  // written, the lines after it are not tried: a lost line must not stop a
  // run that is changing a file.
  void Say(std::string_view text, std::string_view more = {});

  // Writes the console lines gathered so far, in one write.
  void Flush();

  // Each line on standard error flushes the console lines said before it,
  // so that it never overtakes them.

  // "program: name: what more", for a warning: the run goes on.
  void Warn(std::string_view name, std::string_view what, std::string_view more = {});
  // "program: name: where: what", for a warning about a part of a file.
  void WarnAbout(std::string_view name, std::string_view where, std::string_view what);

  // "program: name: what", as Warn says it, for a file or a run refused.
  void Refuse(std::string_view name, std::string_view what);

  // "program: name: what", for what helps: where an output went.
  void Inform(std::string_view name, std::string_view what);

  // A warning said in both places, so that a quiet run and scripts see it
  // too: "Warning: what" as a console line of its own, and "program: name:
  // what" on standard error.
  void SayWarning(std::string_view name, std::string_view what);
  // The same for a part of the file, which standard error names where the
  // console line's place tells it: "program: name: where: what".
  void SayWarning(std::string_view name, std::string_view where, std::string_view what);

  // One warning for several files: "Warning: line" once on the console,
  // and "program: name: what" on standard error for each of `names`.
  void SayWarning(std::string_view line, std::span<const char* const> names, std::string_view what);

  // "program: doing name: reason", the reason being the system's text for
  // `error` ("cannot open fax.tif: No such file or directory").
  void Fail(std::string_view doing, std::string_view name, int error);

  // "program: " and the pieces, for a failure that fits neither shape.
  void Complain(std::initializer_list<std::string_view> pieces);

  // "program: -x: unknown option", and on a line of its own where to look:
  // "Try 'program --help' for more information." (for a person only).
  void UnknownOption(std::string_view option);
  // The same for any parameter the command line cannot take, and why
  // ("third: extra operand").
  void Misused(std::string_view parameter, std::string_view why);

  // The error of the first console line that could not be written, or 0;
  // lines still gathered have not been tried.
  int consoleError() const { return consoleError_; }

  // Flushes, and when a console line could not be written, says so on
  // standard error ("program: writing standard output: reason", or
  // standard error) and returns true.
  bool ConsoleFailed();

 private:
  // The pieces in one write to `fd`, or piece by piece when they are
  // longer than the buffer; 0 or the errno value.
  int Write(int fd, std::span<const std::string_view> pieces);
  int ConsoleFd() const;
  // One line on standard error: the protocol's word for its kind, the
  // program's name, the pieces.
  enum class Kind { kFailure, kWarning, kInformation };
  void Tell(Kind kind, std::span<const std::string_view> pieces);

  std::string_view program_;
  Console console_ = Console::kStandardOutput;
  Protocol protocol_ = Protocol::kPlain;
  int consoleError_ = 0;
  bool gather_ = false;
  std::size_t gathered_ = 0;
  char batch_[kBatchSize];
  // Long enough for a message and any path the system accepts.
  char line_[8192];
};

#endif
