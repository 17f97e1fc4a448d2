// The PostScript scanner: follows just enough syntax to know whether each
// byte stands outside, in a string literal or in a comment, acts on the
// marker keywords at the start of literals and counts page comments.
#ifndef MARKGLEAN_SCANNER_H
#define MARKGLEAN_SCANNER_H

#include <cstdint>
#include <string_view>

extern std::int64_t PageNo;  // wide enough that no input overflows it

// Sets the scanner to its state before the first byte.
void ResetScanner();

// Feeds one input byte through the scanner.
void CheckChar(std::uint8_t C);

// Feeds a block of input bytes through the scanner, with the same effect
// as CheckChar on each in turn. Runs of bytes that change no state are
// appended to SBuf at once.
void ScanBlock(const std::uint8_t* block, std::uint32_t n);

// True when the bytes of S stand in SBuf from position n on.
bool IsStringAt(std::string_view S, std::int32_t n);

#endif
