// markglean's scanner over arbitrary bytes, delivered in pieces.
//
// The first four bytes of an input choose the piece sizes; the rest is
// the print stream. It is scanned twice: byte by byte, and in pieces of
// those sizes with the copy written after each, as at a pause of the
// producer. Both must give what a model of the rules predicts from the
// whole stream at once: the PostScript copy, the text file, the console
// lines, the page count, the marked literals kept in the copy and whether
// a region is left open. The text file never exceeds its buffer. Where the
// stream holds none of the constructs that the rules learnt later
// (nested parentheses, short or letter escapes, continued lines, text
// after a keyword, inline data, text that does not fit), the copy is also
// what the first rules gave.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "markglean/copy.h"
#include "markglean/scanner.h"
#include "markglean/textfile.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/report.h"
#include "tests/support.h"

namespace {

using fuzz::Check;

// Standard output, where the marker lines go, for the whole fuzz run; and
// a scratch folder in memory where the machine has one.
testing_support::ConsoleCapture* console;
testing_support::ScratchDir* scratch;
// The widest vectors this processor runs.
cpu::Vectors usable;

struct Result {
  std::string copy;
  std::string text;
  std::string console;
  std::int64_t pages = 0;
  std::int64_t kept = 0;
  bool open = false;
};

// The piece sizes: small ones mostly, now and then one past the buffer.
class Pieces {
 public:
  explicit Pieces(std::uint32_t seed) : state_(seed | 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    static constexpr std::uint32_t kLimits[] = {1, 3, 17, 128, 4096, 20000};
    return 1 + state_ % kLimits[(state_ >> 24) % 6];
  }

 private:
  std::uint32_t state_;
};

template <typename Feed>
Result Scan(const std::string& path, Feed feed, cpu::Vectors vectors = cpu::Vectors::kNone) {
  int fd = -1;
  Check(sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666, &fd) == 0,
        "cannot open the PostScript copy");
  auto copy = std::make_unique<Copy>(fd, path);
  auto text = std::make_unique<TextFile>();
  Reporter reporter("markglean");
  Scanner scanner(copy.get(), text.get(), &reporter, vectors);
  console->Clear();
  feed(&scanner, copy.get());
  scanner.End();
  Check(copy->Finish(), "cannot write the PostScript copy");
  Check(sys::Close(fd) == 0, "cannot close the PostScript copy");
  text->SetPageCount(scanner.pages());
  Check(text->bytes().size() <= TextFile::kSize, "the text file outgrew its buffer");
  Result r;
  r.copy = testing_support::ReadFile(path);
  r.text.assign(reinterpret_cast<const char*>(text->bytes().data()), text->bytes().size());
  r.pages = scanner.pages();
  r.kept = scanner.leftInCopy();
  r.open = scanner.extracting();
  r.console = console->Text();
  return r;
}

// Where the stream's literals and comments lie by the first rules: no
// nesting of parentheses; an escape is a backslash and three digits or
// one other byte, one or two digits ending at the byte after them.
struct Token {
  enum Kind { kOutside, kLiteral, kComment } kind;
  std::size_t begin;
  std::size_t end;  // one past the last byte
  bool closed;      // a literal ended by ")", a comment by CR or LF
};

std::vector<Token> Tokens(std::string_view in) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t begin = i;
    if (in[i] == '(') {
      ++i;
      bool closed = false;
      while (i < in.size() && !closed) {
        const char c = in[i++];
        if (c == ')') {
          closed = true;
        } else if (c == '\\' && i < in.size()) {
          int digits = 0;
          while (digits < 3 && i < in.size() && in[i] >= '0' && in[i] <= '9') ++digits, ++i;
          if (digits < 3 && i < in.size()) ++i;  // the escaped byte
        }
      }
      tokens.push_back({Token::kLiteral, begin, i, closed});
    } else if (in[i] == '%') {
      while (i < in.size() && in[i] != '\r' && in[i] != '\n') ++i;
      const bool closed = i < in.size();
      if (closed) ++i;
      tokens.push_back({Token::kComment, begin, i, closed});
    } else {
      while (i < in.size() && in[i] != '(' && in[i] != '%') ++i;
      tokens.push_back({Token::kOutside, begin, i, true});
    }
  }
  return tokens;
}

// The copy by the first rules: each literal kept or emptied, one longer
// than the buffer kept, everything else unchanged.
void CheckFirstRulesCopy(std::string_view in, std::string_view copy, std::int64_t pages) {
  std::size_t at = 0;  // in the copy
  std::int64_t pageComments = 0;
  for (const Token& t : Tokens(in)) {
    const std::string_view original = in.substr(t.begin, t.end - t.begin);
    const bool same = copy.substr(at, original.size()) == original;
    // A comment is tested at its end, or before the buffer lets its
    // beginning go; one the stream cuts off short of that is never tested.
    if (t.kind == Token::kComment && (t.closed || original.size() > Copy::kPieceSize) &&
        original.substr(0, 7) == "%%Page:")
      ++pageComments;
    if (t.kind == Token::kLiteral && t.closed && original.size() <= Copy::kPieceSize && !same) {
      Check(copy.substr(at, 2) == "()", "a literal neither kept nor emptied");
      at += 2;
      continue;
    }
    Check(same, t.kind == Token::kLiteral ? "a literal changed" : "bytes outside literals changed");
    at += original.size();
  }
  Check(at == copy.size(), "the copy is longer than the stream");
  Check(pages == pageComments, "page comments miscounted");
}

// What the rules give for the whole stream, worked out at once rather than
// byte by byte.
class Model {
 public:
  explicit Model(std::string_view in) : in_(in) { text_ = "Pages:        \r\n"; }

  Result Run();
  // The stream holds a construct that the first rules read otherwise.
  bool novel() const { return novel_; }

 private:
  static constexpr std::size_t kPiece = Copy::kPieceSize;
  static bool White(char c) {
    return std::string_view(" \n\r\t\f\0", 6).find(c) != std::string_view::npos;
  }
  static bool Delimiter(char c) {
    return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
  }
  static bool Regular(char c) { return !White(c) && !Delimiter(c); }

  // One unit of a literal's text from i on: the byte it gives, if any,
  // and where the next begins.
  struct Unit {
    bool gives;
    char c;
    std::size_t next;
  };
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // In a hex string: a pair of digits, anything else between them passed
  // over, a last digit alone as if a 0 followed.
  Unit ReadHex(std::string_view t, std::size_t i) {
    while (i < t.size() && HexDigit(t[i]) < 0) ++i;
    if (i == t.size()) return {false, 0, i};
    const int high = HexDigit(t[i++]);
    while (i < t.size() && HexDigit(t[i]) < 0) ++i;
    if (i == t.size()) return {true, static_cast<char>(high << 4), i};
    return {true, static_cast<char>(high << 4 | HexDigit(t[i])), i + 1};
  }
  Unit Read(std::string_view t, std::size_t i) {
    if (joined_) return {true, t[i], i + 1};  // the texts of a kerned array, decoded already
    if (hex_) return ReadHex(t, i);
    if (t[i] != '\\' || i + 1 == t.size()) return {true, t[i], i + 1};
    const char e = t[i + 1];
    const std::size_t j = i + 2;
    switch (e) {
      case 'n':
        novel_ = true;
        return {true, '\n', j};
      case 'r':
        novel_ = true;
        return {true, '\r', j};
      case 't':
        novel_ = true;
        return {true, '\t', j};
      case 'b':
        novel_ = true;
        return {true, '\b', j};
      case 'f':
        novel_ = true;
        return {true, '\f', j};
      case '\n':
        novel_ = true;
        return {false, 0, j};
      case '\r':
        novel_ = true;
        return {false, 0, j < t.size() && t[j] == '\n' ? j + 1 : j};
    }
    if (e < '0' || e > '7') return {true, e, j};
    std::size_t k = i + 1;
    int value = 0;
    while (k < t.size() && k < i + 4 && t[k] >= '0' && t[k] <= '7')
      value = value * 8 + (t[k++] - '0');
    if (k != i + 4) novel_ = true;
    return {true, static_cast<char>(value & 0xFF), k};
  }
  std::string Decode(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
      const Unit u = Read(t, i);
      if (u.gives) out += u.c;
      i = u.next;
    }
    return out;
  }
  // The keyword the decoded text begins with (0 none, 1 start, 2 end, 3
  // newline), and the text after it, units that give nothing included.
  int Keyword(std::string_view t, std::string_view* after) {
    static constexpr std::string_view kWords[] = {"<MARKGLEAN>", "</MARKGLEAN>", "<NEWLINE>"};
    const std::string head = Decode(t);
    for (int k = 0; k < 3; ++k) {
      if (head.substr(0, kWords[k].size()) != kWords[k]) continue;
      std::size_t i = 0, given = 0;
      while (i < t.size()) {
        const Unit u = Read(t, i);
        if (u.gives && given == kWords[k].size()) break;
        given += u.gives;
        i = u.next;
      }
      *after = t.substr(i);
      if (t.substr(0, kWords[k].size()) != kWords[k] || !after->empty()) novel_ = true;
      return k + 1;
    }
    return 0;
  }
  bool AddText(std::string_view raw, std::string_view lead, bool leadWhenEmpty) {
    const std::string decoded = Decode(raw);
    if (decoded.empty() && !leadWhenEmpty) return true;
    if (text_.size() + lead.size() + decoded.size() > TextFile::kSize) {
      ++kept_;
      novel_ = true;
      return false;
    }
    text_ += lead;
    text_ += decoded;
    return true;
  }
  std::string_view Space() const {
    return !text_.empty() && static_cast<unsigned char>(text_.back()) > 32 ? " " : "";
  }
  void LineBreak() {
    for (char c : {'\r', '\n'})
      if (text_.size() < TextFile::kSize) text_ += c;
  }
  void Say(int keyword) { console_ += keyword == 1 ? "<MARKGLEAN>\r\n" : "</MARKGLEAN>\r\n"; }

  // The literal in_[i, j), its parentheses balanced, or the hex string;
  // whether it was emptied.
  bool Literal(std::size_t i, std::size_t j, bool hex = false) {
    hex_ = hex;
    if (hex) novel_ = true;
    const std::string_view literal = in_.substr(i, j - i);
    std::string_view after;
    if (literal.size() > kPiece) {
      const int keyword = Keyword(literal.substr(1, kPiece - 1), &after);
      if (keyword == 1 || keyword == 2) Say(keyword);
      if (keyword == 2 && extracting_) ++kept_;
      if (keyword == 3 && !extracting_) LineBreak();
      if (keyword != 2 && (extracting_ || keyword == 1)) ++kept_;
      extracting_ = keyword == 1 || (extracting_ && keyword != 2);
      copy_ += literal;
      hex_ = false;
      return false;
    }
    const bool empty = Whole(literal.substr(1, literal.size() - 2));
    copy_ += empty ? Emptied(hex, literal.size()) : std::string(literal);
    hex_ = false;
    return empty;
  }

  // A string held whole, in a stream's page content emptied to as many
  // bytes.
  std::string Emptied(bool hex, std::size_t size) const {
    std::string e = hex ? "<>" : "()";
    if (inContent_) e.append(size - 2, ' ');
    return e;
  }

  // The keyword rules on the text t of a literal held whole: whether it
  // is emptied.
  bool Whole(std::string_view t) {
    std::string_view after;
    bool empty = false;
    switch (Keyword(t, &after)) {
      case 1:
        Say(1);
        extracting_ = true;
        empty = AddText(after, Space(), false);
        break;
      case 2:
        Say(2);
        empty = after.empty() || (extracting_ && AddText(after, Space(), false));
        extracting_ = false;
        break;
      case 3:
        if (after.empty() || !extracting_) {
          LineBreak();
          empty = extracting_;
        } else {
          empty = AddText(after, "\r\n", true);
        }
        break;
      default:
        empty = extracting_ && AddText(t, Space(), true);
    }
    return empty;
  }

  // Kerned text: an array of strings and numbers, held whole from its "["
  // (at most a piece), its strings' texts joined at its "]".
  struct ArrayString {
    std::size_t i, j;  // in the input
    bool hex;
    std::size_t at;  // in the copy
  };
  static bool NumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
  }
  bool GapHoldsNumbers(std::size_t end) const {
    for (std::size_t k = elementEnd_; k < end; ++k)
      if (!White(in_[k]) && !NumberByte(in_[k])) return false;
    return true;
  }
  // The array is still held after the byte at k is taken.
  bool HeldAfter(std::size_t k) const { return inArray_ && k < arrayStart_ + kPiece; }
  std::string_view TextOf(const ArrayString& s) const { return in_.substr(s.i + 1, s.j - s.i - 2); }
  void EmptyIn(const std::vector<const ArrayString*>& emptied) {
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
      copy_.replace((*it)->at, (*it)->j - (*it)->i, Emptied((*it)->hex, (*it)->j - (*it)->i));
  }
  void CloseArray() {
    inArray_ = false;
    novel_ = true;
    if (strings_.empty()) return;
    std::string joined;
    for (const ArrayString& s : strings_) {
      hex_ = s.hex;
      joined += Decode(TextOf(s));
    }
    hex_ = false;
    joined_ = true;
    const bool empty = Whole(joined);
    joined_ = false;
    std::vector<const ArrayString*> all;
    for (const ArrayString& s : strings_) all.push_back(&s);
    if (empty) EmptyIn(all);
    strings_.clear();
  }
  // Not kerned text, or too long: each string on its own.
  void FlushArray() {
    inArray_ = false;
    std::vector<const ArrayString*> emptied;
    for (const ArrayString& s : strings_) {
      hex_ = s.hex;
      if (hex_) novel_ = true;
      if (Whole(TextOf(s))) emptied.push_back(&s);
    }
    hex_ = false;
    EmptyIn(emptied);
    strings_.clear();
  }

  // The data from i on, up to and including what ends it.
  std::size_t Limit() const { return inContent_ ? std::min(contentEnd_, in_.size()) : in_.size(); }
  std::size_t Through(std::size_t i, std::string_view end, std::uint64_t times = 1) {
    novel_ = true;
    const std::string_view within = in_.substr(0, Limit());
    for (; times > 0; --times) {
      const std::size_t at = within.find(end, i);
      if (at == std::string_view::npos) return within.size();
      i = at + end.size();
    }
    return i;
  }
  std::size_t Counted(std::size_t i, std::uint64_t count, bool lines) {
    novel_ = true;
    const std::size_t limit = Limit();
    if (!lines) return i + static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - i));
    while (i < limit) {
      const char c = in_[i++];
      if (c != '\r' && c != '\n') continue;
      if (--count == 0) break;
      if (c == '\r' && i < limit && in_[i] == '\n') ++i;
    }
    return i;
  }

  // The comment in_[i, j): a page comment, or data announced after it;
  // returns where scanning goes on.
  std::size_t Comment(std::size_t i, std::size_t j, bool closed, bool cutByStream = false) {
    const std::string_view head = in_.substr(i, std::min(j - i, kPiece));
    if (closed || cutByStream || j - i > kPiece) {
      // Pages inside an embedded document or announced data are not the
      // job's.
      if (nested_ == 0) pages_ += head.substr(0, 7) == "%%Page:";
      for (std::string_view begin : {"%%BeginDocument", "%%BeginData:", "%%BeginBinary:"})
        if (head.substr(0, begin.size()) == begin) ++nested_, novel_ = true;
      for (std::string_view end : {"%%EndDocument", "%%EndData", "%%EndBinary"})
        if (head.substr(0, end.size()) == end && nested_ > 0) --nested_, novel_ = true;
    }
    if (!closed) return j;
    std::size_t k;
    const bool data = head.substr(0, 12) == "%%BeginData:";
    if (data) {
      k = 12;
    } else if (head.substr(0, 14) == "%%BeginBinary:") {
      k = 14;
    } else {
      return j;
    }
    while (k < head.size() && White(head[k])) ++k;
    const std::size_t digits = k;
    std::uint64_t count = 0;
    for (; k < head.size() && head[k] >= '0' && head[k] <= '9'; ++k)
      count = std::min<std::uint64_t>(count * 10 + (head[k] - '0'), 1ull << 60);
    if (k == digits || count == 0) return j;
    bool lines = false;
    if (data) {
      std::size_t w = 0;
      std::string third;
      for (; k < head.size(); ++k) {
        if (White(head[k])) continue;
        std::size_t e = k;
        while (e < head.size() && !White(head[e])) ++e;
        if (++w == 2) third = head.substr(k, e - k);
        k = e;
      }
      lines = third == "Lines";
    }
    std::size_t from = j;
    if (in_[j - 1] == '\r' && from < Limit() && in_[from] == '\n') ++from;
    return Counted(from, count, lines);
  }

  // "currentfile" ends, before white space, the last bytes of this stretch
  // outside that the scanner still sees.
  bool FollowsCurrentfile(std::size_t i, std::size_t run) const {
    const std::size_t from = std::max(run, i >= Copy::kHistory ? i - Copy::kHistory : 0);
    std::size_t end = i;
    while (end > from && White(in_[end - 1])) --end;
    if (end == from && from == run) return currentfileBeforeComment_;
    if (end - from < 11 || in_.substr(end - 11, 11) != "currentfile") return false;
    const std::size_t at = end - 11;
    if (at == from) return from == run;
    return in_[at - 1] != '/' && !Regular(in_[at - 1]);
  }

  // The number of up to 12 digits that ends, after white space, before
  // *at, with white space before it and none of it before `from`: its
  // value in *value, *at moved to its first digit.
  bool NumberBefore(std::size_t from, std::size_t* at, std::uint64_t* value) const {
    std::size_t k = *at;
    while (k > from && White(in_[k - 1])) --k;
    const std::size_t digitsEnd = k;
    std::uint64_t n = 0, scale = 1;
    for (; k > from && in_[k - 1] >= '0' && in_[k - 1] <= '9' && digitsEnd - k < 12; --k) {
      n += (in_[k - 1] - '0') * scale;
      scale *= 10;
    }
    if (k == digitsEnd || k == from || !White(in_[k - 1])) return false;
    *at = k;
    *value = n;
    return true;
  }

  // The ">>stream" at i closes a dictionary that ends in "/Length n", among
  // the last bytes of this stretch outside that the scanner still sees.
  bool StreamLength(std::size_t i, std::size_t run, std::uint64_t* length, bool* readable) const {
    const std::size_t e = i + 8;
    const std::size_t from = std::max(run, e >= Copy::kHistory ? e - Copy::kHistory : 0);
    std::size_t k = i;  // before ">>"
    std::uint64_t n = 0;
    if (!NumberBefore(from, &k, &n)) return false;
    while (k > from && White(in_[k - 1])) --k;
    if (k < from + 7 || in_.substr(k - 7, 7) != "/Length") return false;
    *length = n;
    // Its "<<" in sight and no /Filter between: page content.
    *readable = false;
    std::size_t depth = 1;
    for (std::size_t m = i; m >= from + 2;) {
      const std::string_view two = in_.substr(m - 2, 2);
      if (two != "<<" && two != ">>") {
        --m;
        continue;
      }
      m -= 2;
      if (two == ">>") {
        ++depth;
      } else if (--depth == 0) {
        *readable = in_.substr(m, i - m).find("/Filter") == std::string_view::npos;
        break;
      }
    }
    return true;
  }

  // SubFileDecode's parameters, "currentfile n (end) " before the name at
  // i, all among the last 64 bytes of the copy: the count and end string.
  bool SubFileParameters(std::size_t i, std::size_t run, std::uint64_t* count, std::string* end) {
    if (stringEnd_ == 0 || run != stringEnd_ || procedures_ > 0) return false;
    const std::size_t after = i - stringEnd_, length = stringEnd_ - stringAt_;
    if (after + length + 13 > Copy::kHistory) return false;
    for (std::size_t k = stringEnd_; k < i; ++k)
      if (!White(in_[k])) return false;
    const std::size_t before = std::min(runBeforeString_, Copy::kHistory - after - length);
    if (after + length + before > copy_.size()) return false;
    hex_ = in_[stringAt_] == '<';
    *end = Decode(in_.substr(stringAt_ + 1, length - 2));
    hex_ = false;
    if (end->size() > 16) return false;
    std::size_t k = stringAt_;
    const std::size_t from = stringAt_ - before;
    std::uint64_t n = 0;
    if (!NumberBefore(from, &k, &n)) return false;
    while (k > from && White(in_[k - 1])) --k;
    if (k < from + 11 || in_.substr(k - 11, 11) != "currentfile") return false;
    const std::size_t at = k - 11;
    if (at == from ? before != runBeforeString_ : in_[at - 1] == '/' || Regular(in_[at - 1]))
      return false;
    if (n == 0 && end->empty()) return false;
    *count = n;
    return true;
  }

  // Runs the token at i that may begin data, "/" after currentfile or
  // SubFileDecode's parameters, as far as the scanner waits on it: its
  // name, white space and comments, and filter; returns where scanning
  // goes on.
  std::size_t Filter(std::size_t i, std::size_t* run);

  std::string_view in_;
  std::string copy_, text_, console_;
  std::int64_t pages_ = 0, kept_ = 0;
  bool extracting_ = false, novel_ = false;
  bool hex_ = false;          // the string being read is a hex string
  bool joined_ = false;       // or a kerned array's texts, decoded and joined
  std::uint64_t nested_ = 0;  // embedded documents and announced data open
  std::size_t procedures_ = 0;
  bool currentfileBeforeComment_ = false;
  // The last string closed outside an array and kept: in_[stringAt_,
  // stringEnd_), and the bytes outside before it.
  std::size_t stringAt_ = 0, stringEnd_ = 0, runBeforeString_ = 0;
  bool inArray_ = false;
  std::size_t arrayStart_ = 0, elementEnd_ = 0;
  std::vector<ArrayString> strings_;
  bool inContent_ = false;  // in a stream's page content, up to contentEnd_
  std::size_t contentEnd_ = 0;
};

std::size_t Model::Filter(std::size_t i, std::size_t* run) {
  std::uint64_t count = 0;
  std::string endString;
  const bool subFile =
      !FollowsCurrentfile(i, *run) && SubFileParameters(i, *run, &count, &endString);
  if (!subFile && !FollowsCurrentfile(i, *run)) return std::string_view::npos;
  const std::size_t limit = Limit();
  std::size_t e = i + 1;
  while (e < limit && Regular(in_[e])) ++e;
  const std::string_view name = in_.substr(i + 1, e - i - 1);
  copy_ += in_.substr(i, e - i);
  std::string_view end;
  if (!subFile && name == "ASCII85Decode") end = "~>";
  if (!subFile && name == "ASCIIHexDecode") end = ">";
  if (end.empty() && !(subFile && name == "SubFileDecode")) return e;
  for (std::size_t k = e; k < limit;) {
    if (White(in_[k])) {
      copy_ += in_[k++];
      continue;
    }
    if (in_[k] == '%') {
      // A comment between is white space.
      currentfileBeforeComment_ = procedures_ == 0 && FollowsCurrentfile(k, *run);
      std::size_t m = k + 1;
      while (m < limit && in_[m - 1] != '\r' && in_[m - 1] != '\n') ++m;
      const bool closed = m - k >= 2 && (in_[m - 1] == '\r' || in_[m - 1] == '\n');
      const std::size_t after = Comment(k, m, closed, !closed && inContent_ && m == contentEnd_);
      copy_ += in_.substr(k, after - k);
      if (!closed) return after;
      *run = after;
      if (after != m) {
        currentfileBeforeComment_ = false;  // data the comment announced
        return after;
      }
      k = m;
      continue;
    }
    if (!Regular(in_[k])) return k;
    std::size_t w = k;
    while (w < limit && Regular(in_[w])) ++w;
    copy_ += in_.substr(k, w - k);
    if (in_.substr(k, w - k) != "filter" || w == limit) return w;
    // The data begins with the byte after filter, or after that byte when
    // it is white space for SubFileDecode, which counts from there.
    if (inArray_) FlushArray();
    std::size_t from = w, next;
    if (end.empty()) {
      if (White(in_[w])) {
        from = w + 1;
        if (in_[w] == '\r' && from < limit && in_[from] == '\n') ++from;
      }
      next = endString.empty() ? Counted(from, count, false)
                               : Through(from, endString, std::max<std::uint64_t>(count, 1));
    } else {
      next = Through(w, end);
    }
    copy_ += in_.substr(w, next - w);
    *run = next;
    currentfileBeforeComment_ = false;
    return next;
  }
  return limit;
}

Result Model::Run() {
  std::size_t i = 0, run = 0;  // run: where this stretch outside began
  auto endContent = [&] {
    if (inArray_) FlushArray();
    inContent_ = false;
    run = i;
    currentfileBeforeComment_ = false;
  };
  while (i < in_.size()) {
    if (inContent_ && i >= contentEnd_) endContent();
    if (inArray_ && i >= arrayStart_ + kPiece) FlushArray();  // too long to hold
    const std::size_t limit = Limit();
    const char c = in_[i];
    std::size_t next = i + 1;
    bool boundary = true;
    if (c == '(') {
      int depth = 1;
      while (next < limit && depth > 0) {
        const char d = in_[next++];
        if (d == '\\') {
          // One or two digits and a byte: the first rules took the byte
          // into the escape.
          std::size_t k = next;
          while (k < limit && k < next + 3 && in_[k] >= '0' && in_[k] <= '9') ++k;
          if (k - next == 1 || k - next == 2) novel_ = true;
          ++next;
        } else if (d == '(') {
          ++depth;
          novel_ = true;
        } else if (d == ')') {
          --depth;
        }
      }
      next = std::min(next, limit);
      currentfileBeforeComment_ = false;
      if (inArray_ && depth == 0 && next - 1 < arrayStart_ + kPiece && strings_.size() < 512 &&
          GapHoldsNumbers(i)) {
        strings_.push_back({i, next, false, copy_.size()});
        copy_ += in_.substr(i, next - i);
        elementEnd_ = next;
        run = next;
        i = next;
        continue;
      }
      if (inArray_) FlushArray();
      if (depth > 0) {
        // Still open at the end of the job or of the stream's page
        // content: examined only if cut, since the scanner cannot know
        // that its end will not come. Its escapes may read otherwise by
        // the first rules.
        Decode(in_.substr(i + 1, next - i - 1));
        if (next - i > kPiece) {
          Literal(i, next);
        } else {
          copy_ += in_.substr(i, next - i);
        }
        if (next == in_.size()) break;
        i = next;
        continue;
      }
      stringEnd_ = Literal(i, next) ? 0 : next;
      stringAt_ = i;
      runBeforeString_ = i - run;
    } else if (c == '%') {
      if (inArray_) FlushArray();
      currentfileBeforeComment_ = procedures_ == 0 && FollowsCurrentfile(i, run);
      while (next < limit && in_[next - 1] != '\r' && in_[next - 1] != '\n') ++next;
      const bool closed = next - i >= 2 && (in_[next - 1] == '\r' || in_[next - 1] == '\n');
      const std::size_t end =
          Comment(i, next, closed, !closed && inContent_ && next == contentEnd_);
      if (end != next) currentfileBeforeComment_ = false;
      copy_ += in_.substr(i, end - i);
      next = end;
    } else if (c == '<' && next < limit && in_[next] != '~' && in_[next] != '<') {
      // A hex string, to its ">".
      const std::size_t close = in_.substr(0, limit).find('>', next);
      currentfileBeforeComment_ = false;
      if (inArray_ && close != std::string_view::npos && close < arrayStart_ + kPiece &&
          strings_.size() < 512 && GapHoldsNumbers(i)) {
        strings_.push_back({i, close + 1, true, copy_.size()});
        copy_ += in_.substr(i, close + 1 - i);
        elementEnd_ = close + 1;
        run = close + 1;
        i = close + 1;
        continue;
      }
      if (inArray_) FlushArray();
      if (close == std::string_view::npos) {
        novel_ = true;
        if (limit - i > kPiece) {
          Literal(i, limit, true);
        } else {
          copy_ += in_.substr(i, limit - i);
        }
        if (limit == in_.size()) break;
        i = limit;
        continue;
      }
      next = close + 1;
      stringEnd_ = Literal(i, next, true) ? 0 : next;
      stringAt_ = i;
      runBeforeString_ = i - run;
    } else if (c == '<' && next < limit && in_[next] == '~') {
      if (inArray_) FlushArray();
      next = Through(i + 2, "~>");
      copy_ += in_.substr(i, next - i);
      currentfileBeforeComment_ = false;
    } else if (c == '/' && procedures_ == 0 && (next = Filter(i, &run)) != std::string_view::npos) {
      boundary = false;
    } else if (c == 'I' && inContent_ && i > 0 && White(in_[i - 1]) && i + 2 < limit &&
               in_[i + 1] == 'D' && White(in_[i + 2]) && !HeldAfter(i + 1)) {
      // An inline image's data after "ID" in page content: ASCII85 up to
      // "~>" when its dictionary names the filter, else to the stream's end.
      novel_ = true;
      const std::size_t from = std::max(run, i + 2 >= Copy::kHistory ? i + 2 - Copy::kHistory : 0);
      const std::string_view recent = in_.substr(from, i + 2 - from);
      copy_ += in_.substr(i, 3);
      next = i + 3;
      boundary = false;
      if (recent.find("/A85") != std::string_view::npos ||
          recent.find("/ASCII85Decode") != std::string_view::npos) {
        next = Through(i + 3, "~>");
        boundary = true;
      } else if (contentEnd_ > i + 3) {
        next = Counted(i + 3, contentEnd_ - i - 3, false);
        boundary = true;
      }
      copy_ += in_.substr(i + 3, next - i - 3);
      if (boundary) currentfileBeforeComment_ = false;
    } else if (c == '[') {
      if (inArray_) FlushArray();
      inArray_ = true;
      arrayStart_ = i;
      elementEnd_ = i + 1;
      copy_ += c;
      boundary = false;
    } else if (c == ']' && inArray_) {
      copy_ += c;
      if (GapHoldsNumbers(i)) {
        CloseArray();
      } else {
        FlushArray();
      }
      boundary = false;
    } else {
      if (c == '/') next = i + 1;
      if (c == '{') ++procedures_;
      if (c == '}' && procedures_ > 0) --procedures_;
      if (c == '<' && next < limit && in_[next] == '<') ++next;
      copy_ += in_.substr(i, next - i);
      boundary = false;
      // ">>stream" and a line end after "/Length n": n bytes of data, or
      // of page content when the dictionary names no filter.
      std::uint64_t length = 0;
      bool readable = false;
      if (c == '>' && procedures_ == 0 && !inContent_ && !HeldAfter(i + 7) &&
          in_.substr(i, 8) == ">>stream" && StreamLength(i, run, &length, &readable)) {
        std::size_t from = i + 8;
        if (from < in_.size() && in_[from] == '\r' && from + 1 < in_.size() &&
            in_[from + 1] == '\n')
          ++from;
        if (from < in_.size() && in_[from] == '\n') {
          novel_ = true;
          copy_ += in_.substr(i + 1, from + 1 - i - 1);
          next = from + 1;
          if (readable) {
            inContent_ = length > 0;
            contentEnd_ =
                next + static_cast<std::size_t>(std::min<std::uint64_t>(length, in_.size()));
            if (!inContent_) contentEnd_ = 0;
          } else {
            next = Counted(from + 1, length, false);
            copy_ += in_.substr(from + 1, next - from - 1);
            boundary = true;
            currentfileBeforeComment_ = false;
          }
        }
      }
    }
    if (boundary) run = next;
    i = next;
  }
  if (inContent_ && contentEnd_ <= in_.size()) endContent();
  if (inArray_) FlushArray();
  Result r;
  r.copy = copy_;
  r.text = text_;
  r.console = console_;
  r.pages = pages_;
  r.kept = kept_;
  r.open = extracting_;
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testing_support::ConsoleCapture capture;
  console = &capture;
  static testing_support::ScratchDir dir(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  scratch = &dir;
  usable = cpu::Found();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Little-endian on any host, so that an input means the same everywhere.
  const std::uint32_t seed = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                             static_cast<std::uint32_t>(data[3]) << 24;
  const std::uint8_t* stream = data + 4;
  const std::size_t n = size - 4;
  static const std::string path = scratch->Path("copy.ps");
  console->Clear();

  const Result bytewise = Scan(path, [&](Scanner* scanner, Copy*) {
    for (std::size_t i = 0; i < n; ++i) Check(scanner->Feed(stream[i]), "a write failed");
  });
  // In pieces, with each kind of vectors that this processor runs.
  std::vector<Result> piecewise;
  for (cpu::Vectors v : {cpu::Vectors::kNone, cpu::Vectors::kSse2}) {
    if (v > usable) break;
    piecewise.push_back(Scan(
        path,
        [&](Scanner* scanner, Copy* copy) {
          Pieces sizes(seed);
          for (std::size_t i = 0; i < n;) {
            const std::size_t piece = std::min<std::size_t>(sizes.Next(), n - i);
            Check(scanner->ScanBlock(stream + i, piece), "a write failed");
            Check(copy->Flush(), "a write failed");
            i += piece;
          }
        },
        v));
  }
  const std::string_view in(reinterpret_cast<const char*>(stream), n);
  Model model(in);
  Result expected = model.Run();
  {
    auto text = std::make_unique<TextFile>();
    text->SetPageCount(expected.pages);
    expected.text.replace(0, 16, reinterpret_cast<const char*>(text->bytes().data()), 16);
  }
  std::vector<const Result*> results = {&bytewise};
  for (const Result& r : piecewise) results.push_back(&r);
  for (const Result* r : results) {
    const bool inPieces = r != &bytewise;
    Check(r->copy == expected.copy, inPieces ? "the copy, in pieces" : "the copy");
    Check(r->text == expected.text, inPieces ? "the text file, in pieces" : "the text file");
    Check(r->console == expected.console, inPieces ? "the console, in pieces" : "the console");
    Check(r->pages == expected.pages, "the page count");
    Check(r->kept == expected.kept, "the marked literals kept in the copy");
    Check(r->open == expected.open, "whether a region is left open");
  }
  if (!model.novel()) CheckFirstRulesCopy(in, bytewise.copy, bytewise.pages);
  return 0;
}
