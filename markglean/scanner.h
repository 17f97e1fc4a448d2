// The PostScript scanner: follows just enough syntax to know whether each
// byte stands outside, in a string literal, in a comment or in data that
// the job reads from itself, acts on the marker keywords at the start of
// literals and counts page comments.
#ifndef MARKGLEAN_SCANNER_H
#define MARKGLEAN_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "markglean/copy.h"
#include "markglean/marked.h"
#include "markglean/textfile.h"
#include "platform/cpu.h"
#include "platform/report.h"

// The vector path this build has: SSE2 wherever the compiler may use it
// (every x86-64 processor has it); the plain loop everywhere. AVX2 was
// measured to gain too little over SSE2 to keep a path of its own.
#if defined(__SSE2__)
#define MARKGLEAN_SSE2_SCAN 1
#endif

class Scanner {
 public:
  // Every byte goes on to `copy`, marked text to `text`, and a console
  // line for each start and end marker to `reporter`. ScanBlock uses
  // `vectors` where this build has a path for them, and narrower ones
  // otherwise; whichever it uses, it gives the same.
  Scanner(Copy* copy, TextFile* text, Reporter* reporter, cpu::Vectors vectors = cpu::Usable());

  // Feeds one input byte through the scanner, a block of one. False when
  // a write of the copy failed.
  bool Feed(std::uint8_t c);

  // Feeds a block of input bytes, with the same effect as a block of one
  // at a time: the rules of the syntax take only the bytes that may change
  // the state, and runs of the others go to the copy at once; the words
  // MARKGLEAN and ">>stream" are watched for in every state.
  bool ScanBlock(const std::uint8_t* block, std::size_t n);

  // Where the job's markers may have been missed: the first of each kind,
  // by its offset in the input.
  struct Doubts {
    bool openLiteral = false;  // a string literal runs to the end of the job
    bool longLiteral = false;  // or past 65535 bytes, the most PostScript reads
    std::uint64_t literalAt = 0;
    // An array of strings and numbers that may begin with a keyword runs
    // past the piece, which holds an array to be read as kerned text.
    bool longArray = false;
    std::uint64_t arrayAt = 0;
    bool strayMarker = false;  // the bytes MARKGLEAN outside any marker acted on
    std::uint64_t markerAt = 0;
    bool pageComment = false;  // "%%Page:" at the start of a line of the job
  };
  // The job has ended: a literal still open is a doubt, and a strict copy
  // ends before it.
  void End();
  const Doubts& doubts() const { return doubts_; }

  // The "%%Page:" comments seen so far, outside documents that the job
  // embeds.
  std::int64_t pages() const { return pages_; }
  // Marked literals left in the copy unchanged because their text did not
  // fit in the text file.
  std::int64_t leftInCopy() const { return marked_.leftInCopy(); }
  // A marked region is open: its end keyword has not come yet.
  bool extracting() const { return marked_.extracting(); }
  // The vectors ScanBlock uses.
  cpu::Vectors vectors() const { return vectors_; }

 private:
  enum class Mode { kOutside, kLiteral, kComment, kData, kHexString };
  // What ends data that the job reads from itself.
  enum class DataEnd { kAscii85, kHex, kBytes, kLines, kString };
  // Outside, a token that may begin such data, seen in part: ">" and ">>"
  // that may end a stream's dictionary, the word "stream" after them in
  // part and whole, and the line end after it.
  enum class Pending {
    kNone,
    kLess,
    kName,
    kGap,
    kWord,
    kGreater,
    kStreamWord,
    kStreamWordEnd,
    kStream,
    kStreamLf,
    kImage
  };

  // What a byte outside or in a literal asks of the scanner beyond the
  // state that SyntaxOf keeps in a Syntax.
  enum class Effect {
    kNone,
    kEscape,
    kOpenLiteral,
    kCloseLiteral,
    kComment,
    kLess,
    kName,
    kOpenArray,
    kCloseArray,
    kGreater
  };
  struct Syntax {
    bool inLiteral;
    bool inArray;
    std::uint64_t depth;
    std::uint64_t procedures;
  };
  static Effect SyntaxOf(std::uint8_t c, Syntax* s);
  bool Before(Effect effect);
  bool Step(std::uint8_t c);
  bool OutsideOrInLiteral(std::uint8_t c);
  bool Pursue(std::uint8_t c);
  bool Gap(std::uint8_t c);
  bool FollowsCurrentfile(std::uint64_t run) const;
  void StartData(DataEnd end, std::uint64_t count);
  bool CloseLiteral();
  bool InComment(std::uint8_t c);
  bool InData(std::uint8_t c);
  void EndData();
  void EndLiteral(bool hex);
  bool StartHexString();
  bool InHexString(std::uint8_t c);
  void TestComment();
  bool Chunked() const;
  const std::uint8_t* ScanPart(const std::uint8_t* p, const std::uint8_t* end);
  std::size_t FindWordEnd(const struct Word& word, const struct Word& other,
                          const std::uint8_t* block, std::size_t from, std::size_t n) const;
  void KeepTail(const std::uint8_t* block, std::size_t n);
  void MarkerMet(std::uint64_t at);
  void Stray(std::uint64_t at, const std::uint8_t* copyAt);
  void NoString();
  void StreamMet();
  bool ReadableStream(std::span<const std::uint8_t> recent, std::size_t dictionaryEnd) const;
  // Data whose end a SubFileDecode filter's parameters give.
  bool FollowsSubFileParameters();
  bool StartSubFile(std::uint8_t c);
  void InEndString(std::uint8_t c);
  // Arrays of strings and numbers, read as kerned text (scanner_arrays.cc).
  bool OpenArray();
  bool CloseArray();
  bool ArrayGapHoldsNumbers(std::size_t end) const;
  bool ArrayString();
  void ArrayStringClosed();
  bool FlushArray(std::size_t keep = 0);
  bool ArrayTooLong();
  void KernedText();
  std::size_t JoinTexts(std::size_t most);
  void AfterUnit(std::uint64_t at);
  // The page content of a stream, read as PostScript to its last byte.
  bool EndContent();
  void ImageDataMet();
  void StartImageData();
  std::size_t FindImageData(const std::uint8_t* block, std::size_t from, std::size_t to) const;
  std::uint64_t Offset(const std::uint8_t* p) const {
    return blockOffset_ + static_cast<std::uint64_t>(p - blockStart_);
  }
  // ScanBlock's loop with the byte search of `Marks` (PlainMarks or
  // Sse2Marks, in marks.h).
  template <class Marks>
  const std::uint8_t* ScanWith(const std::uint8_t* p, const std::uint8_t* end);
  template <class Marks>
  const std::uint8_t* RunWith(const std::uint8_t* p, const std::uint8_t* end);
  template <class Marks>
  std::size_t UnchangingRunWith(const std::uint8_t* p, std::size_t limit);
  void PassUnmarked(std::size_t n, bool outside);
  bool Lean() const;

  Copy* copy_;
  MarkedText marked_;
  cpu::Vectors vectors_;
  std::int64_t pages_ = 0;    // wide enough that no input overflows it
  std::uint64_t nested_ = 0;  // documents the job embeds, and data it announces, open

  // Where the input is: the block being scanned, its offset, the byte a
  // rule is taking, and the last bytes of the blocks before, in which a
  // word that the block ends may begin.
  const std::uint8_t* blockStart_ = nullptr;
  std::uint64_t blockOffset_ = 0;
  const std::uint8_t* at_ = nullptr;
  std::uint8_t tail_[15];
  std::size_t tailLength_ = 0;
  Doubts doubts_;
  // The offset of the literal open, and whether MARKGLEAN lies in it.
  std::uint64_t literalAt_ = 0;
  std::uint64_t splitAt_ = 0;  // where a keyword split across literals began
  bool markerInLiteral_ = false;
  std::uint64_t markerInLiteralAt_ = 0;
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

  // A string literal or hex string just closed outside: where it began, and
  // the bytes outside before it; a SubFileDecode filter's end string is one.
  std::uint64_t stringEnd_ = 0;
  std::uint64_t runBeforeString_ = 0;
  std::uint64_t runBeforeLiteral_ = 0;
  // A comment stands for white space: the bytes outside before it.
  bool currentfileBeforeComment_ = false;
  Pending pendingBeforeComment_ = Pending::kNone;
  bool subFile_ = false;  // the name may be SubFileDecode's, its parameters taken
  std::uint64_t subFileCount_ = 0;

  // An array open outside, held whole in the piece from its "[" while its
  // elements are strings and numbers: the strings, whether one is open,
  // and where the last element ended.
  static constexpr std::size_t kArrayStrings = 512;
  bool inArray_ = false;
  bool arrayStringOpen_ = false;
  std::uint64_t arrayAt_ = 0;
  std::size_t arrayStrings_ = 0;
  std::size_t elementEnd_ = 0;
  Copy::String strings_[kArrayStrings];
  std::uint8_t joined_[Copy::kPieceSize];  // their texts decoded and joined

  // In the readable content of a stream, where it ends.
  bool inContent_ = false;
  std::uint64_t contentEnd_ = 0;
  bool streamReadable_ = false;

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
  std::uint64_t streamLength_ = 0;  // for a stream whose line end is to come
  bool tilde_ = false;
  bool skipLf_ = false;
  // A SubFileDecode filter's end string, the bytes of it matched, and how
  // many times more it ends the data.
  std::uint8_t endString_[16];
  std::size_t endLength_ = 0;
  std::size_t matched_ = 0;
};

#endif
