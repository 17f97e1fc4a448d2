// Console lines of stripflip, its lines on standard error, and the one way
// a failed file operation ends the run.
#ifndef STRIPFLIP_REPORT_H
#define STRIPFLIP_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"

// Writes one console line; a failure is remembered for the exit status,
// since a lost message must not stop a half-converted file.
void Say(std::string_view text, std::string_view tail = {});

// `text` followed by a signed decimal number, and `after` that.
void SayNumber(std::string_view text, std::int64_t value, std::string_view after = {});

// True once a console line could not be written.
bool ConsoleFailed();

// The name of the file the run works on, for the lines on standard error.
void SetFileName(const char* name);

// Writes "stripflip: ", the file's name and the pieces as one line on
// standard error.
void Complain(std::string_view a, std::string_view b = {});

// Writes "stripflip: ", what was being done, the file's name and the
// system's reason for rc as one line on standard error.
void ComplainOf(std::string_view doing, ReturnCode rc);

// Prints the console line that names a failed operation ("DosWrite Error")
// and a line on standard error with the file and the system's reason, then
// ends the run with status 1; every change made so far stays in the file.
[[noreturn]] void Fail(std::string_view message, std::string_view doing, ReturnCode rc);

// Checked file operations: any failure ends the run through Fail. A read
// goes on until `count` bytes are in or the file ends.
std::uint32_t ReadChecked(FileHandle f, void* buffer, std::uint32_t count);
void WriteChecked(FileHandle f, const void* buffer, std::uint32_t count);
std::uint64_t SeekChecked(FileHandle f, std::int64_t distance, std::uint32_t method);

// A console line assembled from pieces in a fixed buffer; what does not
// fit is cut off.
struct LineText {
  char text[512];
  std::size_t length = 0;
};
void AddText(LineText* line, std::string_view text);
void AddNumber(LineText* line, std::int64_t value);
inline std::string_view View(const LineText& line) {
  return std::string_view(line.text, line.length);
}

#endif
