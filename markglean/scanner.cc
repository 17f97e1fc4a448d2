#include "markglean/scanner.h"

#include "markglean/buffers.h"
#include "platform/console.h"

namespace markglean {

bool isString;
bool isComment;
bool isESC;
bool ExtractON;
std::int64_t PageNo;

namespace {

constexpr std::string_view KeyWords[] = {"<MARKGLEAN>", "</MARKGLEAN>", "<NEWLINE>"};
constexpr std::string_view kPageComment = "%%Page:";

// The digits collected for the escape in progress: 0 to 2 between bytes.
std::uint8_t ESCString[3];
int ESCStringLen;

// The current literal or comment is longer than SBuf: its beginning has
// been written out, and the buffer holds only a later piece of it.
bool isCut;

enum class Keyword { kNone, kStart, kEnd, kNewline };

// Tests the literal whose "(" stands at position 1 for the keywords and
// acts on the one it begins with.
Keyword ActOnKeyword() {
  if (IsStringAt(KeyWords[0], 2)) {
    ExtractON = true;
    WriteLine(KeyWords[0]);
    return Keyword::kStart;
  }
  if (IsStringAt(KeyWords[1], 2)) {
    ExtractON = false;
    WriteLine(KeyWords[1]);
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
  ESCStringLen = 0;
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
    ESCString[ESCStringLen++] = C;
    if (ESCStringLen == 3) ClearEscape();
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

}  // namespace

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

}  // namespace markglean
