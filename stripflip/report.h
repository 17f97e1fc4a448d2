// Console lines of stripflip and the one way a failed file operation ends
// the run.
#ifndef STRIPFLIP_REPORT_H
#define STRIPFLIP_REPORT_H

#include <cstdint>
#include <string_view>

#include "platform/files.h"

// Writes one console line; a failure is remembered for the exit status,
// since a lost message must not stop a half-converted file.
void Say(std::string_view text, std::string_view tail = {});

// `text` followed by a signed decimal number.
void SayNumber(std::string_view text, std::int64_t value);

// Pushes the console lines held back; true once one could not be written.
bool ConsoleFailed();

// Prints the line that names a failed operation ("DosWrite Error") and
// ends the run with status 1; every change made so far stays in the file.
[[noreturn]] void Fail(std::string_view message);

// Checked file operations: any failure ends the run through Fail.
std::uint32_t ReadChecked(FileHandle f, void* buffer, std::uint32_t count);
void WriteChecked(FileHandle f, const void* buffer, std::uint32_t count);
std::uint64_t SeekChecked(FileHandle f, std::int64_t distance, std::uint32_t method);

#endif
