// The PostScript scanner: follows just enough syntax to know whether each
// byte stands outside, in a string literal, in a comment or in data that
// the job reads from itself, acts on the marker keywords at the start of
// literals and counts page comments.
#ifndef MARKGLEAN_SCANNER_H
#define MARKGLEAN_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "markglean/copy.h"
#include "markglean/textfile.h"
#include "platform/cpu.h"
#include "platform/report.h"

// The vector paths this build has: SSE2 wherever the compiler may use it,
// and AVX2 on x86-64, chosen at run time; the plain byte loop everywhere.
#if defined(__SSE2__)
#define MARKGLEAN_SSE2_SCAN 1
#if defined(__x86_64__)
#define MARKGLEAN_AVX2_SCAN 1
#endif
#endif

class Scanner {
 public:
  // Every byte goes on to `copy`, marked text to `text`, and a console
  // line for each start and end marker to `reporter`. ScanBlock uses
  // `vectors` where this build has a path for them, and narrower ones
  // otherwise; whichever it uses, it gives the same.
  Scanner(Copy* copy, TextFile* text, Reporter* reporter, cpu::Vectors vectors = cpu::Usable());

  // Feeds one input byte through the scanner. False when a write of the
  // copy failed.
  bool Feed(std::uint8_t c);

  // Feeds a block of input bytes, with the same effect as Feed on each in
  // turn: runs of bytes that change no state go to the copy at once.
  bool ScanBlock(const std::uint8_t* block, std::size_t n);

  // Writes the copy up to the last byte that no later input can change,
  // for a reader that should not wait for the rest. False when the write
  // failed.
  bool WriteFinal();

  // The "%%Page:" comments seen so far.
  std::int64_t pages() const { return pages_; }
  // Marked literals left in the copy unchanged because their text did not
  // fit in the text file.
  std::int64_t kept() const { return kept_; }
  // A marked region is open: its end keyword has not come yet.
  bool extracting() const { return extracting_; }
  // The vectors ScanBlock uses.
  cpu::Vectors vectors() const { return vectors_; }

 private:
  enum class Mode { kOutside, kLiteral, kComment, kData };
  // What ends data that the job reads from itself.
  enum class DataEnd { kAscii85, kHex, kBytes, kLines };
  // Outside, a token that may begin such data, seen in part.
  enum class Pending { kNone, kLess, kName, kGap, kWord };
  enum class Keyword { kNone, kStart, kEnd, kNewline };

  bool Outside(std::uint8_t c);
  bool Pursue(std::uint8_t c);
  bool FollowsCurrentfile(std::uint64_t run) const;
  void StartData(DataEnd end, std::uint64_t count);
  bool InLiteral(std::uint8_t c);
  bool CloseLiteral();
  bool InComment(std::uint8_t c);
  bool InData(std::uint8_t c);
  void EndData();
  Keyword KeywordOf(std::span<const std::uint8_t> text, std::size_t* after) const;
  void CutLiteral();
  bool EndLiteral();
  bool Extract(std::span<const std::uint8_t> text, TextFile::Lead lead, bool leadWhenEmpty);
  void TestComment();
  // ScanBlock's work with the vector steps of `Chunks` (scanner_run.h):
  // PlainBytes, Sse2Chunks or Avx2Chunks.
  struct PlainBytes;
  struct Sse2Chunks;
  struct Avx2Chunks;
  template <class Chunks>
  bool ScanBlockWith(const std::uint8_t* block, std::size_t n);
  template <class Chunks>
  std::size_t PlainRunWith(const std::uint8_t* p, std::size_t limit);
  template <class Chunks>
  const std::uint8_t* FastRunWith(const std::uint8_t* p, const std::uint8_t* end);

  Copy* copy_;
  TextFile* text_;
  Reporter* reporter_;
  cpu::Vectors vectors_;
  std::int64_t pages_ = 0;  // wide enough that no input overflows it
  std::int64_t kept_ = 0;
  bool extracting_ = false;
  Mode mode_ = Mode::kOutside;
  // The current literal or comment is longer than a piece: its beginning
  // is final, and the piece holds only a later part of it.
  bool cut_ = false;

  // Outside: bytes since the last literal, comment or data ended, and
  // the procedure bodies { } open, in which data never starts.
  std::uint64_t run_ = 0;
  std::uint64_t procedures_ = 0;
  Pending pending_ = Pending::kNone;
  DataEnd pendingEnd_ = DataEnd::kAscii85;
  std::size_t wordLength_ = 0;
  std::uint8_t word_[16];

  // In a literal: the parentheses open, and a backslash whose byte is to
  // come. Escapes are decoded only when the literal has ended.
  std::uint64_t depth_ = 0;
  bool escape_ = false;

  // A comment announced data after its line: how much, counted how.
  std::uint64_t announced_ = 0;
  DataEnd announcedEnd_ = DataEnd::kBytes;

  // In data: what ends it, bytes or lines still to come, a "~" that may
  // begin "~>", and an LF that would end the same line as the CR before.
  DataEnd dataEnd_ = DataEnd::kAscii85;
  std::uint64_t remaining_ = 0;
  bool tilde_ = false;
  bool skipLf_ = false;
};

#endif
