// The buffers of markglean: the PostScript text on its way to the copy,
// the copy's output buffer, and the whole text file, held until the end
// of the run. This module also owns the exit statuses and the console.
#ifndef MARKGLEAN_BUFFERS_H
#define MARKGLEAN_BUFFERS_H

#include <cstdint>
#include <string_view>

#include "platform/files.h"

inline constexpr std::int32_t kBufSize = 8192;

// Positions count from 1: position p is index p - 1. SBuf is the window
// of kBufSize bytes of the copy's output buffer that follows what is
// flushed, so that a flush moves no byte.
extern std::uint8_t* SBuf;
extern std::int32_t SBufLen;
extern std::uint8_t ExtractBuf[kBufSize];
extern std::int32_t ExtractBufLen;
extern FileHandle copyfile;  // the PostScript copy
extern const char* copyname;  // its name, for the lines on standard error
extern ReturnCode RC;

// The copy is written once its output buffer holds this much, and at the
// end.
inline constexpr std::uint32_t kCopyBufSize = 64 * 1024;

// Exit statuses.
inline constexpr std::uint8_t kExitOk = 0;
inline constexpr std::uint8_t kExitUsageOrOpen = 1;
inline constexpr std::uint8_t kExitRead = 2;
inline constexpr std::uint8_t kExitWrite = 3;

// Appends c to SBuf, flushing the buffer first when it is full.
void AddSBuf(std::uint8_t c);

// Adds what SBuf holds to the copy's output buffer and empties SBuf; the
// output buffer is written to copyfile once it holds kCopyBufSize bytes.
void FlushSBuf();

// Writes what the copy's output buffer holds to copyfile and empties it.
// A failed or short write of the copy ends the run with status 3.
void WriteCopy();

// Appends c to ExtractBuf while there is room; drops it silently after.
void AddExtractBuf(std::uint8_t c);

// Copies the text of the literal held whole in SBuf, "(" at position 1
// and ")" at SBufLen, into ExtractBuf with its escapes decoded; skips it
// whole when its raw text does not fit.
void SCopyExtractBuf();

// Empties ExtractBuf and puts the text file's first line in it, its page
// count field still blank.
void StartTextFile();

// Writes the page count into the first line. A count too long for the
// field widens the line; what that pushes past the end of the buffer is
// dropped, as any extract that does not fit.
void WritePageCount(std::int64_t pages);

// Writes one console line as it occurs. A console that cannot be written
// stops nothing: the run goes on and ends with status 3.
void Announce(std::string_view line, std::string_view tail = {});
// The reason the first console line that failed could not be written, or 0.
ReturnCode ConsoleError();

// Writes "markglean: " and the pieces as one line on standard error.
void Complain(std::string_view a, std::string_view b = {}, std::string_view c = {},
              std::string_view d = {});

// Says on standard error what failed, on which file and why ("markglean:
// writing out.ps: No space left on device"), then ends the run with rc.
[[noreturn]] void Fail(std::uint8_t rc, std::string_view doing, std::string_view name,
                       ReturnCode why);

// Ends the run with status rc; nothing held in a buffer is written.
[[noreturn]] void Stop(std::uint8_t rc);

#endif
