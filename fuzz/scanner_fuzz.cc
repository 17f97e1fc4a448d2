// markglean's scanner over arbitrary bytes, delivered in pieces.
//
// The first four bytes of an input choose the piece sizes; the rest is
// the print stream. It is scanned twice: byte by byte, and in pieces of
// those sizes. Both must give the same PostScript copy, text file and
// page count. The copy must equal the stream outside string literals,
// each literal must come through unchanged or emptied to "()", one longer
// than the buffer unchanged, and the page count must be the number of
// comments that begin with "%%Page:". The text file never exceeds the
// buffer.
#include <fcntl.h>
#include <unistd.h>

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
#include "platform/files.h"
#include "platform/report.h"
#include "tests/support.h"

namespace {

using fuzz::Check;

// Standard output, where the marker lines go, for the whole fuzz run; and
// a scratch folder in memory where the machine has one.
testing_support::ConsoleCapture* console;
testing_support::ScratchDir* scratch;

struct Result {
  std::string copy;
  std::string text;
  std::int64_t pages = 0;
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
Result Scan(const std::string& path, Feed feed) {
  int fd = -1;
  Check(sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666, &fd) == 0,
        "cannot open the PostScript copy");
  auto copy = std::make_unique<Copy>(fd, path);
  auto text = std::make_unique<TextFile>();
  Reporter reporter("markglean");
  Scanner scanner(copy.get(), text.get(), &reporter);
  feed(&scanner);
  Check(copy->Settle() && copy->Write(), "cannot write the PostScript copy");
  Check(sys::Close(fd) == 0, "cannot close the PostScript copy");
  text->SetPageCount(scanner.pages());
  Check(text->bytes().size() <= TextFile::kSize, "the text file outgrew its buffer");
  Result r;
  r.copy = testing_support::ReadFile(path);
  r.text.assign(reinterpret_cast<const char*>(text->bytes().data()), text->bytes().size());
  r.pages = scanner.pages();
  return r;
}

// Where the stream's literals and comments lie, by the scanner's rules:
// no nesting of parentheses; an escape is a backslash and three digits or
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

void CheckCopy(std::string_view in, std::string_view copy, std::int64_t pages) {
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testing_support::ConsoleCapture capture;
  console = &capture;
  static testing_support::ScratchDir dir(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  scratch = &dir;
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

  const Result bytewise = Scan(path, [&](Scanner* scanner) {
    for (std::size_t i = 0; i < n; ++i) Check(scanner->Feed(stream[i]), "a write failed");
  });
  const Result pieces = Scan(path, [&](Scanner* scanner) {
    Pieces sizes(seed);
    for (std::size_t i = 0; i < n;) {
      const std::size_t piece = std::min<std::size_t>(sizes.Next(), n - i);
      Check(scanner->ScanBlock(stream + i, piece), "a write failed");
      i += piece;
    }
  });
  Check(pieces.copy == bytewise.copy, "the pieces changed the PostScript copy");
  Check(pieces.text == bytewise.text, "the pieces changed the text file");
  Check(pieces.pages == bytewise.pages, "the pieces changed the page count");
  CheckCopy(std::string_view(reinterpret_cast<const char*>(stream), n), bytewise.copy,
            bytewise.pages);
  return 0;
}
