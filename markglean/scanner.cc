#include "markglean/scanner.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
#include <emmintrin.h>
#endif

#include "markglean/buffers.h"

std::int64_t PageNo;

namespace {

bool isString;
bool isComment;
bool isESC;
bool ExtractON;

constexpr std::string_view KeyWords[] = {"<MARKGLEAN>", "</MARKGLEAN>", "<NEWLINE>"};
constexpr std::string_view kPageComment = "%%Page:";

// How many digits the escape in progress has collected: 0 to 2 between
// bytes. Their values never matter here, only where the escape ends.
int ESCDigits;

// The current literal or comment is longer than SBuf: its beginning has
// been written out, and the buffer holds only a later piece of it.
bool isCut;

enum class Keyword { kNone, kStart, kEnd, kNewline };

// Tests the literal whose "(" stands at position 1 for the keywords and
// acts on the one it begins with.
Keyword ActOnKeyword() {
  if (SBufLen < 2 || SBuf[1] != '<') return Keyword::kNone;  // every keyword begins so
  if (IsStringAt(KeyWords[0], 2)) {
    ExtractON = true;
    Announce(KeyWords[0]);
    return Keyword::kStart;
  }
  if (IsStringAt(KeyWords[1], 2)) {
    ExtractON = false;
    Announce(KeyWords[1]);
    return Keyword::kEnd;
  }
  if (IsStringAt(KeyWords[2], 2)) {
    AddExtractBuf('\r');
    AddExtractBuf('\n');
    return Keyword::kNewline;
  }
  return Keyword::kNone;
}

// Leaves "()" of the literal held whole in SBuf.
void EmptyLiteral() {
  SBuf[1] = ')';
  SBufLen = 2;
}

void CheckString() {
  switch (ActOnKeyword()) {
    case Keyword::kEnd:
      EmptyLiteral();
      return;
    case Keyword::kStart:
    case Keyword::kNewline:
      return;
    case Keyword::kNone:
      break;
  }
  if (!ExtractON) return;
  // Codes 128 to 255 count as above 32: a separating space is due after them.
  if (ExtractBufLen > 0 && ExtractBuf[ExtractBufLen - 1] > 32) AddExtractBuf(' ');
  SCopyExtractBuf();
}

void CheckComment() {
  if (IsStringAt(kPageComment, 1)) ++PageNo;
}

void ClearEscape() {
  isESC = false;
  ESCDigits = 0;
}

void InString(std::uint8_t C) {
  // A literal longer than SBuf: its keywords act while its beginning is
  // still here; after that it passes unchanged and unexamined.
  if (SBufLen == kBufSize && !isCut) {
    ActOnKeyword();
    isCut = true;
  }
  AddSBuf(C);
  if (C == ')' && !isESC) {
    if (!isCut) {
      CheckString();
      if (ExtractON) EmptyLiteral();
    }
    FlushSBuf();
    isString = false;
    isCut = false;
  } else if (C == '\\' && !isESC) {
    isESC = true;
  } else if (isESC && C >= '0' && C <= '9') {
    if (++ESCDigits == 3) ClearEscape();
  } else if (isESC) {
    ClearEscape();  // C was the escaped byte
  }
}

void InComment(std::uint8_t C) {
  // The page test reads the comment's first seven bytes, so a comment
  // longer than SBuf is tested before its beginning is written out.
  if (SBufLen == kBufSize && !isCut) {
    CheckComment();
    isCut = true;
  }
  AddSBuf(C);
  if (C == '\n' || C == '\r') {
    if (!isCut) CheckComment();
    FlushSBuf();
    isComment = false;
    isCut = false;
  }
}

// Index of the first byte in p[0, limit) that is a or b, or limit:
// sixteen bytes at a time where SSE2 is there, the rest one by one.
template <std::uint8_t a, std::uint8_t b>
std::uint32_t FindEither(const std::uint8_t* p, std::uint32_t limit) {
  std::uint32_t i = 0;
#if defined(__SSE2__) && !defined(FAXPRINT_PLAIN_SCAN)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  auto hitsAt = [&](std::uint32_t at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, va), _mm_cmpeq_epi8(w, vb))));
  };
  for (; i + 16 <= limit; i += 16) {
    if (const unsigned hits = hitsAt(i); hits != 0)
      return i + static_cast<std::uint32_t>(std::countr_zero(hits));
  }
  if (i < limit && limit >= 16) {
    // The last sixteen bytes, overlapping those already found clear.
    const std::uint32_t at = limit - 16;
    const unsigned hits = hitsAt(at) & (~0u << (i - at));
    return hits != 0 ? at + static_cast<std::uint32_t>(std::countr_zero(hits)) : limit;
  }
#endif
  while (i < limit && p[i] != a && p[i] != b) ++i;
  return i;
}

// memcpy for the short runs between boundaries, without the call: two
// overlapping moves of a fixed size cover every length up to twice it.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(to, from, n);
      return;
    }
    std::uint8_t head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// How many bytes from p on CheckChar would only append in the current
// mode, without meeting a full buffer.
std::uint32_t PlainRun(const std::uint8_t* p, std::uint32_t n) {
  if (isESC) return 0;
  const std::uint32_t room = static_cast<std::uint32_t>(kBufSize - SBufLen);
  const std::uint32_t limit = n < room ? n : room;
  if (isString) return FindEither<')', '\\'>(p, limit);
  if (isComment) return FindEither<'\r', '\n'>(p, limit);
  return FindEither<'(', '%'>(p, limit);
}

}  // namespace

void ScanBlock(const std::uint8_t* block, std::uint32_t n) {
  while (n > 0) {
    const std::uint32_t run = PlainRun(block, n);
    if (run > 0) {
      CopyBytes(SBuf + SBufLen, block, run);
      SBufLen += static_cast<std::int32_t>(run);
      block += run;
      n -= run;
      if (n == 0) break;
    }
    // An escape of one byte other than a digit inside a literal: both bytes
    // are only appended, as CheckChar would, when there is room for them.
    if (*block == '\\' && isString && !isESC && n >= 2 && SBufLen <= kBufSize - 2 &&
        (block[1] < '0' || block[1] > '9')) {
      SBuf[SBufLen] = block[0];
      SBuf[SBufLen + 1] = block[1];
      SBufLen += 2;
      block += 2;
      n -= 2;
      continue;
    }
    // A byte that changes state, or one that meets a full buffer.
    CheckChar(*block++);
    --n;
  }
}

void ResetScanner() {
  PageNo = 0;
  SBufLen = 0;
  isString = false;
  isComment = false;
  ClearEscape();
  isCut = false;
  ExtractBufLen = 0;
  ExtractON = false;
}

void CheckChar(std::uint8_t C) {
  if (isString) {
    InString(C);
  } else if (isComment) {
    InComment(C);
  } else {
    // Flushing at the boundary puts the "(" or "%" at position 1.
    if (C == '(') {
      FlushSBuf();
      isString = true;
    } else if (C == '%') {
      FlushSBuf();
      isComment = true;
    }
    AddSBuf(C);
  }
}

bool IsStringAt(std::string_view S, std::int32_t n) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    std::int64_t k = n + static_cast<std::int64_t>(i);  // position of S[i]
    if (k > SBufLen) return false;
    if (SBuf[k - 1] != static_cast<std::uint8_t>(S[i])) return false;
  }
  return true;
}
