// What both fuzz targets share: a scratch folder in memory, whole-file
// reads and writes, and the check that turns a broken invariant into a
// crash libFuzzer keeps.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A path in a folder made for this process, removed when it ends.
std::string ScratchPath(const char* name);

// Replaces the file at `path` with the bytes given.
void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadWhole(const std::string& path);

// Standard output, where the tools write their console lines, into a
// file of its own that Console() reads back and ClearConsole() empties.
void CaptureConsole();
void ClearConsole();
std::string Console();

// Ends the process with `what` on standard error when `ok` is false.
void Check(bool ok, const char* what);

}  // namespace fuzz

#endif
