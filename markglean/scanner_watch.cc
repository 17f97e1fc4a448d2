// What the scanner watches for beyond the syntax: the words MARKGLEAN and
// ">>stream" in the input as it comes, whatever the state, the pages the
// comments count, and where the job's markers may have been missed
// (Scanner::Doubts).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "markglean/comments.h"
#include "markglean/marks.h"
#include "markglean/scanner.h"
#include "markglean/syntax.h"

namespace {

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

}  // namespace

// The literal open is longer than any string PostScript reads: data taken
// for one, which may hold markers. A strict copy ends before it.
void Scanner::NoString() {
  if (!doubts_.longLiteral) {
    doubts_.longLiteral = true;
    doubts_.literalAt = literalAt_;
  }
  copy_->Freeze(nullptr);
  copy_->Release();
}

// MARKGLEAN outside any marker acted on: the first is a doubt, and a strict
// copy ends before `copyAt`, or before the literal it is in when null.
void Scanner::Stray(std::uint64_t at, const std::uint8_t* copyAt) {
  if (!doubts_.strayMarker) {
    doubts_.strayMarker = true;
    doubts_.markerAt = at;
  }
  copy_->Freeze(copyAt);
}

// MARKGLEAN, its nine bytes just taken, starting at `at`: in a literal it
// is judged when the literal ends; elsewhere it is in no marker.
void Scanner::MarkerMet(std::uint64_t at) {
  if (mode_ == Mode::kLiteral) {
    if (!markerInLiteral_) markerInLiteralAt_ = at;
    markerInLiteral_ = true;
    return;
  }
  Stray(at, copy_->end() - 9);
}

// "stream" just taken, outside: a stream whose length its dictionary
// gives just before, "/Length n >>", as ps2write writes each, holds n
// bytes of data, from the line after, which nothing in them ends early.
void Scanner::StreamMet() {
  // The word lies outside, in this stretch (page content may end inside it).
  if (mode_ != Mode::kOutside || pending_ != Pending::kNone || procedures_ > 0 || inContent_ ||
      inArray_ || run_ < 8)
    return;
  const std::span<const std::uint8_t> recent =
      copy_->Recent(static_cast<std::size_t>(std::min<std::uint64_t>(run_, Copy::kHistory)));
  std::size_t i = recent.size() - 6;  // before "stream"
  auto skipWhite = [&] {
    while (i > 0 && IsWhite(recent[i - 1])) --i;
  };
  if (i > 0 && IsRegular(recent[i - 1])) return;  // endstream, or another word
  skipWhite();
  if (i < 2 || recent[i - 1] != '>' || recent[i - 2] != '>') return;
  i -= 2;
  streamReadable_ = ReadableStream(recent, i);
  skipWhite();
  std::uint64_t length = 0, scale = 1;
  const std::size_t digitsEnd = i;
  for (; i > 0 && recent[i - 1] >= '0' && recent[i - 1] <= '9' && digitsEnd - i < 12; --i) {
    length += (recent[i - 1] - '0') * scale;
    scale *= 10;
  }
  if (i == digitsEnd || i == 0 || !IsWhite(recent[i - 1])) return;
  skipWhite();
  constexpr std::string_view kLength = "/Length";
  if (i < kLength.size() || !Is(recent.subspan(i - kLength.size(), kLength.size()), kLength))
    return;
  streamLength_ = length;
  pending_ = Pending::kStream;
}

// The stream's dictionary, whose ">>" is at recent[close], names no
// filter: its data is PostScript, page content as ps2write writes it,
// which the scanner reads. A dictionary whose "<<" is out of sight is
// taken for one that names a filter.
bool Scanner::ReadableStream(std::span<const std::uint8_t> recent, std::size_t close) const {
  std::size_t depth = 1;
  for (std::size_t k = close; k >= 2;) {
    const bool open = recent[k - 1] == '<' && recent[k - 2] == '<';
    const bool shut = recent[k - 1] == '>' && recent[k - 2] == '>';
    if (!open && !shut) {
      --k;
      continue;
    }
    k -= 2;
    if (shut) {
      ++depth;
    } else if (--depth == 0) {
      constexpr std::string_view kFilterKey = "/Filter";
      const auto dictionary = recent.subspan(k, close - k);
      return std::search(dictionary.begin(), dictionary.end(), kFilterKey.begin(),
                         kFilterKey.end()) == dictionary.end();
    }
  }
  return false;
}

void Scanner::End() {
  // An array left open: its strings each on its own.
  if (inArray_) FlushArray();
  if (mode_ == Mode::kHexString) {
    // A hex string is not kept back: the copy ends before it if it is
    // held whole.
    doubts_.openLiteral = true;
    doubts_.literalAt = literalAt_;
    if (!cut_) copy_->Freeze(copy_->piece());
    return;
  }
  if (mode_ != Mode::kLiteral) return;
  if (!doubts_.longLiteral) doubts_.literalAt = literalAt_;
  doubts_.openLiteral = !doubts_.longLiteral || doubts_.literalAt != literalAt_;
  if (markerInLiteral_) Stray(markerInLiteralAt_, nullptr);
  copy_->Freeze(nullptr);
}

// The words ScanBlock stops after, each with the index of a byte of it
// that is rare in print jobs, looked for first.
struct Word {
  std::string_view bytes;
  std::size_t key;
};
constexpr Word kMarkerWord = {"MARKGLEAN", 3};
// A page comment begins a line.
constexpr Word kPageWord = {"\n%%Page:", 3};
constexpr Word kPageWordAfterCr = {"\r%%Page:", 3};
static_assert(kPageWord.bytes[kPageWord.key] == kPageWordAfterCr.bytes[kPageWordAfterCr.key]);

// Where the first of `word` and `other`, which share their key byte, that
// ends in block[from + 1, n] ends, the block following the bytes of tail_;
// kNowhere when none does.
std::size_t Scanner::FindWordEnd(const Word& word, const Word& other, const std::uint8_t* block,
                                 std::size_t from, std::size_t n) const {
  // Those that begin in the tail.
  for (std::size_t e = from + 1; e <= n && e < 16; ++e) {
    for (const Word* x : {&word, &other}) {
      const std::size_t w = x->bytes.size();
      if (e >= w || w - e > tailLength_) continue;
      const std::size_t before = w - e;
      if (Is({tail_ + tailLength_ - before, before}, x->bytes.substr(0, before)) &&
          Is({block, e}, x->bytes.substr(before)))
        return e;
    }
  }
  // Those within the block: where the key byte, which both words share,
  // is, the word around it. The key is rare in print jobs, and memchr
  // passes over the rest faster than a loop of ours.
  const auto key = static_cast<std::uint8_t>(word.bytes[word.key]);
  for (std::size_t at = from + 1 > 16 ? from + 1 - 16 : 0; at < n; ++at) {
    const void* hit = std::memchr(block + at, key, n - at);
    if (hit == nullptr) return kNowhere;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block);
    for (const Word* x : {&word, &other}) {
      const std::size_t w = x->bytes.size();
      if (at < x->key || at - x->key + w > n) continue;
      const std::size_t start = at - x->key;
      if (start + w > from && Is({block + start, w}, x->bytes)) return start + w;
    }
  }
  return kNowhere;
}

void Scanner::KeepTail(const std::uint8_t* block, std::size_t n) {
  const std::size_t keep = sizeof tail_;
  if (n >= keep) {
    std::memcpy(tail_, block + n - keep, keep);
    tailLength_ = keep;
    return;
  }
  const std::size_t old = std::min(tailLength_, keep - n);
  std::memmove(tail_, tail_ + tailLength_ - old, old);
  std::memcpy(tail_ + old, block, n);
  tailLength_ = old + n;
}

// The block in parts that end where MARKGLEAN does, each judged where it
// ends; and whether the job holds "%%Page:", while it has no page counted.
// In a stream's page content: the end of the first "ID" in block[from,
// to) after white space, or kNowhere.
std::size_t Scanner::FindImageData(const std::uint8_t* block, std::size_t from,
                                   std::size_t to) const {
  auto before = [&](std::size_t i, std::size_t back) -> int {  // the byte `back` before block[i]
    if (i >= back) return block[i - back];
    const std::size_t t = back - i;
    return t <= tailLength_ ? tail_[tailLength_ - t] : -1;
  };
  for (std::size_t i = from; i < to; ++i) {
    const void* d = std::memchr(block + i, 'D', to - i);
    if (d == nullptr) return kNowhere;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(d) - block);
    const int b = before(i, 2);
    if (before(i, 1) == 'I' && b >= 0 && IsWhite(static_cast<std::uint8_t>(b))) return i + 1;
  }
  return kNowhere;
}

bool Scanner::ScanBlock(const std::uint8_t* block, std::size_t n) {
  blockStart_ = block;
  if (pages_ == 0 && !doubts_.pageComment &&
      FindWordEnd(kPageWord, kPageWordAfterCr, block, 0, n) != kNowhere)
    doubts_.pageComment = true;
  for (std::size_t from = 0;;) {
    const std::size_t e = FindWordEnd(kMarkerWord, kMarkerWord, block, from, n);
    std::size_t stop = e == kNowhere ? n : e;
    std::size_t image = kNowhere;
    // The line end after "stream" is taken alone: page content may begin
    // after it.
    if (pending_ == Pending::kStream || pending_ == Pending::kStreamLf)
      stop = std::min(stop, from + 1);
    if (inContent_) {
      // Page content ends at its stream's last byte, and an inline image's
      // data begins after "ID".
      stop = static_cast<std::size_t>(std::min<std::uint64_t>(stop, contentEnd_ - blockOffset_));
      image = FindImageData(block, from, stop);
      if (image != kNowhere) stop = image;
    }
    const std::uint8_t* const stopped = ScanPart(block + from, block + stop);
    if (stopped == nullptr) return false;
    stop = static_cast<std::size_t>(stopped - block);  // earlier after a stream's dictionary
    if (inContent_ && blockOffset_ + stop == contentEnd_ && !EndContent()) return false;
    if (stop == image && inContent_) ImageDataMet();
    if (stop == e) MarkerMet(blockOffset_ + e - kMarkerWord.bytes.size());
    if (stop == n) break;
    from = stop;
  }
  KeepTail(block, n);
  blockOffset_ += n;
  return true;
}

// Tests the comment in the piece, from its "%".
void Scanner::TestComment() {
  const CommentSays says = ReadComment({copy_->piece(), copy_->pieceLength()});
  // Pages of a document the job embeds, or in data it announces, are not
  // the job's.
  if (says.page && nested_ == 0) ++pages_;
  if (says.nesting > 0) ++nested_;
  if (says.nesting < 0 && nested_ > 0) --nested_;
  announced_ = says.announced;
  announcedEnd_ = says.lines ? DataEnd::kLines : DataEnd::kBytes;
}
