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

  // The literal in_[i, j), its parentheses balanced, or the hex string.
  void Literal(std::size_t i, std::size_t j, bool hex = false) {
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
      return;
    }
    const std::string_view t = literal.substr(1, literal.size() - 2);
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
    copy_ += empty ? std::string_view(hex ? "<>" : "()") : literal;
    hex_ = false;
  }

  // The data from i on, up to and including what ends it.
  std::size_t Through(std::size_t i, std::string_view end) {
    novel_ = true;
    const std::size_t at = in_.find(end, i);
    return at == std::string_view::npos ? in_.size() : at + end.size();
  }
  std::size_t Counted(std::size_t i, std::uint64_t count, bool lines) {
    novel_ = true;
    if (!lines) return i + static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.size() - i));
    while (i < in_.size()) {
      const char c = in_[i++];
      if (c != '\r' && c != '\n') continue;
      if (--count == 0) break;
      if (c == '\r' && i < in_.size() && in_[i] == '\n') ++i;
    }
    return i;
  }

  // The comment in_[i, j): a page comment, or data announced after it;
  // returns where scanning goes on.
  std::size_t Comment(std::size_t i, std::size_t j, bool closed) {
    const std::string_view head = in_.substr(i, std::min(j - i, kPiece));
    if (closed || j - i > kPiece) {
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
    if (in_[j - 1] == '\r' && from < in_.size() && in_[from] == '\n') ++from;
    return Counted(from, count, lines);
  }

  // "currentfile" ends, before white space, the last bytes of this stretch
  // outside that the scanner still sees.
  bool FollowsCurrentfile(std::size_t i, std::size_t run) const {
    const std::size_t from = std::max(run, i >= Copy::kHistory ? i - Copy::kHistory : 0);
    std::size_t end = i;
    while (end > from && White(in_[end - 1])) --end;
    if (end - from < 11 || in_.substr(end - 11, 11) != "currentfile") return false;
    const std::size_t at = end - 11;
    if (at == from) return from == run;
    return in_[at - 1] != '/' && !Regular(in_[at - 1]);
  }

  // The ">>stream" at i closes a dictionary that ends in "/Length n", among
  // the last bytes of this stretch outside that the scanner still sees.
  bool StreamLength(std::size_t i, std::size_t run, std::uint64_t* length) const {
    const std::size_t e = i + 8;
    const std::size_t from = std::max(run, e >= Copy::kHistory ? e - Copy::kHistory : 0);
    std::size_t k = i;  // before ">>"
    while (k > from && White(in_[k - 1])) --k;
    const std::size_t digitsEnd = k;
    std::uint64_t n = 0, scale = 1;
    for (; k > from && in_[k - 1] >= '0' && in_[k - 1] <= '9' && digitsEnd - k < 12; --k) {
      n += (in_[k - 1] - '0') * scale;
      scale *= 10;
    }
    if (k == digitsEnd || k == from || !White(in_[k - 1])) return false;
    while (k > from && White(in_[k - 1])) --k;
    if (k < from + 7 || in_.substr(k - 7, 7) != "/Length") return false;
    *length = n;
    return true;
  }

  std::string_view in_;
  std::string copy_, text_, console_;
  std::int64_t pages_ = 0, kept_ = 0;
  bool extracting_ = false, novel_ = false;
  bool hex_ = false;          // the string being read is a hex string
  std::uint64_t nested_ = 0;  // embedded documents and announced data open
};

Result Model::Run() {
  std::size_t i = 0, run = 0, procedures = 0;  // run: where this stretch outside began
  while (i < in_.size()) {
    const char c = in_[i];
    std::size_t next = i + 1;
    bool boundary = true;
    if (c == '(') {
      int depth = 1;
      while (next < in_.size() && depth > 0) {
        const char d = in_[next++];
        if (d == '\\') {
          // One or two digits and a byte: the first rules took the byte
          // into the escape.
          std::size_t k = next;
          while (k < in_.size() && k < next + 3 && in_[k] >= '0' && in_[k] <= '9') ++k;
          if (k - next == 1 || k - next == 2) novel_ = true;
          ++next;
        } else if (d == '(') {
          ++depth;
          novel_ = true;
        } else if (d == ')') {
          --depth;
        }
      }
      next = std::min(next, in_.size());
      if (depth > 0) {
        // Still open at the end: examined only if cut, since the scanner
        // cannot know then that its end will not come. Its escapes may
        // read otherwise by the first rules.
        Decode(in_.substr(i + 1));
        if (in_.size() - i > kPiece) {
          Literal(i, in_.size());
        } else {
          copy_ += in_.substr(i);
        }
        break;
      }
      Literal(i, next);
    } else if (c == '%') {
      while (next < in_.size() && in_[next - 1] != '\r' && in_[next - 1] != '\n') ++next;
      const bool closed = next - i >= 2 && (in_[next - 1] == '\r' || in_[next - 1] == '\n');
      const std::size_t end = Comment(i, next, closed);
      copy_ += in_.substr(i, end - i);
      next = end;
    } else if (c == '<' && next < in_.size() && in_[next] != '~' && in_[next] != '<') {
      // A hex string, to its ">".
      const std::size_t close = in_.find('>', next);
      if (close == std::string_view::npos) {
        if (in_.size() - i > kPiece) {
          Literal(i, in_.size(), true);
        } else {
          copy_ += in_.substr(i);
        }
        break;
      }
      next = close + 1;
      Literal(i, next, true);
    } else if (c == '<' && next < in_.size() && in_[next] == '~') {
      next = Through(i + 2, "~>");
      copy_ += in_.substr(i, next - i);
    } else if (c == '/' && procedures == 0 && FollowsCurrentfile(i, run)) {
      std::size_t k = i + 1, e = k;
      while (e < in_.size() && Regular(in_[e])) ++e;
      const std::string_view name = in_.substr(k, e - k);
      std::string_view end;
      if (name == "ASCII85Decode") end = "~>";
      if (name == "ASCIIHexDecode") end = ">";
      k = e;
      while (k < in_.size() && White(in_[k])) ++k;
      e = k;
      while (e < in_.size() && Regular(in_[e])) ++e;
      if (!end.empty() && k > i + 1 + name.size() && in_.substr(k, e - k) == "filter" &&
          e < in_.size()) {
        next = Through(e, end);
        copy_ += in_.substr(i, next - i);
      } else {
        copy_ += c;
        boundary = false;
      }
    } else {
      if (c == '{') ++procedures;
      if (c == '}' && procedures > 0) --procedures;
      if (c == '<' && next < in_.size() && in_[next] == '<') ++next;
      copy_ += in_.substr(i, next - i);
      boundary = false;
      // ">>stream" and a line end after "/Length n": n bytes of data.
      std::uint64_t length = 0;
      if (c == '>' && procedures == 0 && in_.substr(i, 8) == ">>stream" &&
          StreamLength(i, run, &length)) {
        std::size_t from = i + 8;
        if (from < in_.size() && in_[from] == '\r' && from + 1 < in_.size() &&
            in_[from + 1] == '\n')
          ++from;
        if (from < in_.size() && in_[from] == '\n') {
          next = Counted(from + 1, length, false);
          copy_ += in_.substr(i + 1, next - i - 1);
          boundary = true;
        }
      }
    }
    if (boundary) run = next;
    i = next;
  }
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
