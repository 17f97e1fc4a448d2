/*
 * Formats and writes a tool's messages. Console lines go through Say, which writes them at once or
 * gathers them into batch_ for Flush to write. Every warning and failure method builds its pieces
 * and hands them to Tell, which writes one line to standard error. The first console write error
 * is kept in consoleError_, and no console write is tried after it. Write joins the pieces in
 * line_ so that a line usually leaves in one write.
 */
#include "platform/report.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform/files.h"

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

}  // namespace

LineText& LineText::Add(std::string_view text) {
  // Clamps to the room left in text_, so the rest of a long piece is dropped; once length_ reaches
  // 512, every later Add copies nothing.
  const std::size_t n = std::min(text.size(), sizeof text_ - length_);
  std::memcpy(text_ + length_, text.data(), n);
  length_ += n;
  return *this;
}

LineText& LineText::AddNumber(std::int64_t value) {
  // Twenty-four bytes hold any int64 (at most 19 digits and a sign), so to_chars has room for
  // every value.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Add(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

int Reporter::ConsoleFd() const {
  return console_ == Console::kStandardError ? kStandardError : kStandardOutput;
}

void Reporter::Say(std::string_view text, std::string_view more) {
  if (console_ == Console::kNone || consoleError_ != 0) return;
  const std::string_view pieces[] = {text, more, "\r\n"};
  const std::size_t length = text.size() + more.size() + 2;
  // A line that would overflow the batch sends the batch first: with 4000 bytes gathered, a
  // 200-byte line flushes them and then starts the batch afresh.
  if (gather_ && gathered_ + length > sizeof batch_) Flush();
  // When not gathering, or for a line longer than the whole batch, the line skips batch_ and goes
  // straight out through Write.
  if (!gather_ || length > sizeof batch_) {
    if (consoleError_ == 0) consoleError_ = Write(ConsoleFd(), pieces);
    return;
  }
  char* at = batch_ + gathered_;
  for (std::string_view p : pieces) at = std::copy(p.begin(), p.end(), at);
  gathered_ += length;
}

void Reporter::Flush() {
  if (gathered_ == 0) return;
  std::size_t done = 0;
  // gathered_ is reset even when the write fails or is skipped, so those lines are dropped, not
  // retried.
  if (consoleError_ == 0) consoleError_ = sys::WriteAll(ConsoleFd(), batch_, gathered_, &done);
  gathered_ = 0;
}

void Reporter::Tell(Kind kind, std::span<const std::string_view> pieces) {
  Flush();
  static constexpr std::string_view kWords[] = {"ERROR: ", "WARNING: ", "INFO: "};
  // Twelve slots: at most three go to the prefix, and the loop stops at eleven so the newline
  // always has one; further pieces are cut.
  std::string_view line[12];
  std::size_t n = 0;
  if (protocol_ == Protocol::kCups) line[n++] = kWords[static_cast<int>(kind)];
  line[n++] = program_;
  line[n++] = ": ";
  for (std::string_view piece : pieces)
    if (n < std::size(line) - 1) line[n++] = piece;
  line[n++] = "\n";
  Write(kStandardError, std::span(line, n));
}

void Reporter::Warn(std::string_view name, std::string_view what, std::string_view more) {
  const std::string_view pieces[] = {name, ": ", what, more};
  Tell(Kind::kWarning, pieces);
}

void Reporter::WarnAbout(std::string_view name, std::string_view where, std::string_view what) {
  const std::string_view pieces[] = {name, ": ", where, ": ", what};
  Tell(Kind::kWarning, pieces);
}

void Reporter::Refuse(std::string_view name, std::string_view what) {
  const std::string_view pieces[] = {name, ": ", what};
  Tell(Kind::kFailure, pieces);
}

void Reporter::Inform(std::string_view name, std::string_view what) {
  const std::string_view pieces[] = {name, ": ", what};
  Tell(Kind::kInformation, pieces);
}

void Reporter::SayWarning(std::string_view name, std::string_view what) {
  Say("Warning: ", what);
  Warn(name, what);
}

void Reporter::SayWarning(std::string_view name, std::string_view where, std::string_view what) {
  Say("Warning: ", what);
  WarnAbout(name, where, what);
}

void Reporter::SayWarning(std::string_view line, std::span<const char* const> names,
                          std::string_view what) {
  Say("Warning: ", line);
  for (const char* name : names) Warn(name, what);
}

void Reporter::Fail(std::string_view doing, std::string_view name, int error) {
  const std::string_view pieces[] = {doing, " ", name, ": ", std::strerror(error)};
  Tell(Kind::kFailure, pieces);
}

void Reporter::Complain(std::initializer_list<std::string_view> text) {
  Tell(Kind::kFailure, std::span(text.begin(), text.size()));
}

void Reporter::UnknownOption(std::string_view option) { Misused(option, "unknown option"); }

void Reporter::Misused(std::string_view parameter, std::string_view why) {
  const std::string_view pieces[] = {parameter, ": ", why};
  Tell(Kind::kFailure, pieces);
  // A scheduler's log has no use for it.
  if (protocol_ == Protocol::kPlain) {
    const std::string_view hint[] = {"Try '", program_, " --help' for more information.\n"};
    Write(kStandardError, hint);
  }
}

bool Reporter::ConsoleFailed() {
  // Flushes first, so the lines still gathered are tried and any error they meet is counted.
  Flush();
  if (consoleError_ == 0) return false;
  Fail("writing", console_ == Console::kStandardError ? "standard error" : "standard output",
       consoleError_);
  return true;
}

int Reporter::Write(int fd, std::span<const std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  std::size_t done = 0;
  // Up to 8192 bytes leave in one write; longer messages go piece by piece in several writes,
  // stopping at the first error.
  if (total <= sizeof line_) {
    char* at = line_;
    for (std::string_view p : pieces) at = std::copy(p.begin(), p.end(), at);
    return sys::WriteAll(fd, line_, total, &done);
  }
  for (std::string_view p : pieces) {
    if (const int error = sys::WriteAll(fd, p.data(), p.size(), &done); error != 0) return error;
  }
  return 0;
}
