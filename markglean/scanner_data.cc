// Data that the job reads from itself: the tokens outside that begin it
// (currentfile and a filter, "<~", a stream's dictionary, an inline
// image's ID) and what ends it.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "markglean/escapes.h"
#include "markglean/scanner.h"
#include "markglean/syntax.h"

namespace {

constexpr std::string_view kCurrentfile = "currentfile";
constexpr std::string_view kAscii85 = "ASCII85Decode";
constexpr std::string_view kHex = "ASCIIHexDecode";
constexpr std::string_view kSubFile = "SubFileDecode";
constexpr std::string_view kFilter = "filter";
constexpr std::string_view kStreamKeyword = "stream";

}  // namespace

// Goes on with a token that may begin data: true when c is an ordinary
// byte of it, false when c is to be scanned as usual (and may be the
// first byte of data that the token began).
bool Scanner::Pursue(std::uint8_t c) {
  const Pending pending = pending_;
  pending_ = Pending::kNone;
  switch (pending) {
    case Pending::kNone:
      return false;
    case Pending::kLess:
      if (c == '~') StartData(DataEnd::kAscii85, 0);  // an ASCII85 string
      if (c == '~' || c == '<') {                     // or a dictionary's "<<"
        if (!inArray_) copy_->Settle();
        return true;
      }
      StartHexString();
      return false;
    case Pending::kName:
    case Pending::kWord:
      if (IsRegular(c)) {
        if (wordLength_ == sizeof word_) return true;  // too long to be awaited
        word_[wordLength_++] = c;
        pending_ = pending;
        return true;
      }
      if (pending == Pending::kWord) {
        if (!Is({word_, wordLength_}, kFilter)) return false;
        if (pendingEnd_ != DataEnd::kString) {
          StartData(pendingEnd_, 0);
          return false;
        }
        return StartSubFile(c);
      }
      if (!subFile_ && Is({word_, wordLength_}, kAscii85)) {
        pendingEnd_ = DataEnd::kAscii85;
      } else if (!subFile_ && Is({word_, wordLength_}, kHex)) {
        pendingEnd_ = DataEnd::kHex;
      } else if (subFile_ && Is({word_, wordLength_}, kSubFile)) {
        pendingEnd_ = DataEnd::kString;
      } else {
        return false;
      }
      return Gap(c);
    case Pending::kGreater:
      if (c != '>') return false;
      pending_ = Pending::kStreamWord;
      wordLength_ = 0;
      return true;
    case Pending::kStreamWord:
      // ">>" and "stream" after it, its last byte to be taken before it is
      // judged (Step); a third ">" leaves ">>" before the word.
      if (c == '>' && wordLength_ == 0) {
        pending_ = pending;
        return true;
      }
      if (c != kStreamKeyword[wordLength_]) return false;
      ++wordLength_;
      pending_ = wordLength_ == kStreamKeyword.size() ? Pending::kStreamWordEnd : pending;
      return true;
    case Pending::kStreamWordEnd:  // judged in Step as soon as it is set
      return false;
    case Pending::kStream:
    case Pending::kStreamLf:
      // The stream's data follows the line end after "stream": LF, or
      // CR LF.
      if (c == '\r' && pending == Pending::kStream) {
        pending_ = Pending::kStreamLf;
        return true;
      }
      if (c != '\n') return false;
      if (streamReadable_) {
        // Page content, read as PostScript up to its last byte.
        inContent_ = streamLength_ > 0;
        contentEnd_ = Offset(at_) + 1 + streamLength_;
        return true;
      }
      StartData(DataEnd::kBytes, streamLength_);
      if (streamLength_ == 0) EndData();
      return true;
    case Pending::kGap:
      if (IsRegular(c)) {
        word_[0] = c;
        wordLength_ = 1;
        pending_ = Pending::kWord;
        return true;
      }
      return Gap(c);
    case Pending::kImage:
      if (!IsWhite(c)) return false;
      StartImageData();
      return true;
  }
  return false;
}

// Between a filter's name and filter: white space, and comments, which
// PostScript takes for white space.
bool Scanner::Gap(std::uint8_t c) {
  if (c == '%') pendingBeforeComment_ = Pending::kGap;
  if (!IsWhite(c)) return false;
  pending_ = Pending::kGap;
  return true;
}

// The name whose "/" comes next follows the operator currentfile, seen
// among the last bytes of this stretch outside literals and comments, of
// which there are `run`, or before a comment that the stretch follows.
bool Scanner::FollowsCurrentfile(std::uint64_t run) const {
  const std::span<const std::uint8_t> recent =
      copy_->Recent(static_cast<std::size_t>(std::min<std::uint64_t>(run, Copy::kHistory)));
  std::size_t end = recent.size();
  while (end > 0 && IsWhite(recent[end - 1])) --end;
  if (end == 0 && recent.size() == run) return currentfileBeforeComment_;
  if (end < kCurrentfile.size()) return false;
  const std::size_t at = end - kCurrentfile.size();
  if (!Is(recent.subspan(at, kCurrentfile.size()), kCurrentfile)) return false;
  if (at == 0) return recent.size() == run;  // the stretch begins with it
  const std::uint8_t before = recent[at - 1];
  return before != '/' && !IsRegular(before);
}

// The name whose "/" comes next follows "currentfile n (end)" or
// "currentfile n <end>", the parameters of a SubFileDecode filter that
// reads the job: n bytes with an empty string, else up to the n-th end
// string (the first for an n of 0). Takes them when it does.
bool Scanner::FollowsSubFileParameters() {
  // All of it among the last kHistory bytes of the copy, which holds them.
  const std::uint64_t length = stringEnd_ - literalAt_;  // the string, delimiters included
  if (stringEnd_ == 0 || stringEnd_ + run_ != Offset(at_) || procedures_ > 0 ||
      run_ + length + kCurrentfile.size() + 2 > Copy::kHistory)
    return false;
  const std::size_t after = static_cast<std::size_t>(run_);
  const std::size_t before = static_cast<std::size_t>(
      std::min<std::uint64_t>(runBeforeString_, Copy::kHistory - after - length));
  const std::span<const std::uint8_t> recent = copy_->Recent(after + length + before);
  if (recent.size() != after + length + before) return false;
  for (std::size_t k = recent.size() - after; k < recent.size(); ++k)
    if (!IsWhite(recent[k])) return false;
  const std::span<const std::uint8_t> string = recent.subspan(before, length);
  if (length < 2) return false;
  const Decoder decode = string[0] == '<' ? DecodeHex : DecodeText;
  const Decoded end = decode(string.subspan(1, length - 2), std::span(endString_));
  if (end.used != length - 2) return false;
  // Before the string: white space, the count, white space, currentfile.
  std::size_t i = before;
  while (i > 0 && IsWhite(recent[i - 1])) --i;
  std::uint64_t count = 0, scale = 1;
  const std::size_t digitsEnd = i;
  for (; i > 0 && recent[i - 1] >= '0' && recent[i - 1] <= '9' && digitsEnd - i < 12; --i) {
    count += (recent[i - 1] - '0') * scale;
    scale *= 10;
  }
  if (i == digitsEnd || i == 0 || !IsWhite(recent[i - 1])) return false;
  while (i > 0 && IsWhite(recent[i - 1])) --i;
  if (i < kCurrentfile.size() ||
      !Is(recent.subspan(i - kCurrentfile.size(), kCurrentfile.size()), kCurrentfile))
    return false;
  const std::size_t at = i - kCurrentfile.size();
  if (at == 0 ? before != runBeforeString_ : recent[at - 1] == '/' || IsRegular(recent[at - 1]))
    return false;
  // Both 0 and an empty string read to the end of the job: not taken.
  if (count == 0 && end.length == 0) return false;
  subFileCount_ = count;
  endLength_ = end.length;
  return true;
}

// "filter" of a SubFileDecode filter ends at c: its data follows the white
// space byte that ends it (an LF after a CR too), or begins with c.
bool Scanner::StartSubFile(std::uint8_t c) {
  if (endLength_ == 0) {
    StartData(DataEnd::kBytes, subFileCount_);
  } else {
    StartData(DataEnd::kString, std::max<std::uint64_t>(subFileCount_, 1));
    matched_ = 0;
  }
  if (!IsWhite(c)) return false;
  skipLf_ = c == '\r';
  return true;
}

// "ID" outside in a stream's page content: an inline image's data follows
// it and a white space byte, as ASCII85 text up to "~>" when its
// dictionary names that filter, and in any other form as bytes whose end
// markglean does not work out: data up to the stream's end.
void Scanner::ImageDataMet() {
  if (mode_ == Mode::kOutside && pending_ == Pending::kNone && !inArray_)
    pending_ = Pending::kImage;
}

void Scanner::StartImageData() {
  const std::span<const std::uint8_t> recent =
      copy_->Recent(static_cast<std::size_t>(std::min<std::uint64_t>(run_, Copy::kHistory)));
  auto names = [&](std::string_view filter) {
    return std::search(recent.begin(), recent.end(), filter.begin(), filter.end()) != recent.end();
  };
  if (names("/A85") || names("/ASCII85Decode")) {
    StartData(DataEnd::kAscii85, 0);
    return;
  }
  const std::uint64_t left = contentEnd_ - Offset(at_) - 1;
  if (left > 0) StartData(DataEnd::kBytes, left);
}

void Scanner::StartData(DataEnd end, std::uint64_t count) {
  if (inArray_) FlushArray();
  mode_ = Mode::kData;
  dataEnd_ = end;
  remaining_ = count;
  tilde_ = false;
  skipLf_ = false;
}

void Scanner::EndData() {
  mode_ = Mode::kOutside;
  run_ = 0;
  currentfileBeforeComment_ = false;
}

bool Scanner::InData(std::uint8_t c) {
  if (!copy_->Append(c)) return false;
  if (skipLf_) {
    skipLf_ = false;
    if (c == '\n') return true;
  }
  switch (dataEnd_) {
    case DataEnd::kAscii85:
      if (tilde_ && c == '>') EndData();
      tilde_ = c == '~';
      break;
    case DataEnd::kHex:
      if (c == '>') EndData();
      break;
    case DataEnd::kBytes:
      if (--remaining_ == 0) EndData();
      break;
    case DataEnd::kLines:
      if (c != '\r' && c != '\n') break;
      if (--remaining_ == 0) {
        EndData();
      } else {
        skipLf_ = c == '\r';
      }
      break;
    case DataEnd::kString:
      InEndString(c);
      break;
  }
  return true;
}

// Matches the end string of SubFileDecode's data, c the next byte: where
// c fails, the longest end of the bytes matched that, with c, begins the
// string again.
void Scanner::InEndString(std::uint8_t c) {
  std::size_t k = matched_ + 1;
  while (k > 0 && (endString_[k - 1] != c ||
                   std::memcmp(endString_, endString_ + matched_ + 1 - k, k - 1) != 0))
    --k;
  matched_ = k;
  if (matched_ < endLength_) return;
  matched_ = 0;
  if (--remaining_ == 0) EndData();
}
