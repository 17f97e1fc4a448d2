// The two output buffers of markglean: the PostScript copy on its way to
// its file, and the whole text file, held until the end of the run.
#ifndef MARKGLEAN_BUFFERS_H
#define MARKGLEAN_BUFFERS_H

#include <cstdint>

#include "platform/files.h"

namespace markglean {

inline constexpr std::int32_t kBufSize = 8192;

// Positions count from 1: position p is index p - 1.
extern std::uint8_t SBuf[kBufSize];
extern std::int32_t SBufLen;
extern std::uint8_t ExtractBuf[kBufSize];
extern std::int32_t ExtractBufLen;
extern FileHandle tmpfile;  // the PostScript output
extern ReturnCode RC;

// Exit statuses.
inline constexpr std::uint8_t kExitOk = 0;
inline constexpr std::uint8_t kExitUsageOrOpen = 1;
inline constexpr std::uint8_t kExitRead = 2;
inline constexpr std::uint8_t kExitWrite = 3;

// Appends c to SBuf, writing the buffer out first when it is full.
void AddSBuf(std::uint8_t c);

// Writes what SBuf holds to tmpfile and empties it; a failed or short
// write ends the run with status 3.
void FlushSBuf();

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

// Ends the run with status rc. Output still held back is pushed first; if
// that fails, a status of 0 becomes 3.
[[noreturn]] void Stop(std::uint8_t rc);

}  // namespace markglean

#endif
