#include "markglean/textfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string kFirstLine = "Pages:        \r\n";

std::string Text(const TextFile& text) {
  return std::string(reinterpret_cast<const char*>(text.bytes().data()), text.bytes().size());
}

void AddLiteral(TextFile* text, const std::string& literal) {
  text->AddLiteral({reinterpret_cast<const std::uint8_t*>(literal.data()), literal.size()});
}

// What the text file receives for the text of one literal.
TEST(TextFile, DecodesEscapes) {
  struct Case {
    std::string literal;
    std::string text;
  };
  const Case cases[] = {
      {"(Hello)", "Hello"},
      {"()", ""},
      {"(a\\(b\\)c\\\\d)", "a(b)c\\d"},
      {"(\\n\\r\\t\\b\\f)", "nrtbf"},  // letter escapes are the letters
      {"(a\\\nb)", "a\nb"},            // an escaped line break stays
      {"(\\101)", "A"},
      {"(\\015)", "\r"},
      {"(\\777)", "\xFF"},  // 511 mod 256
      {"(\\128)", "X"},     // 8 and 9 weigh like digits
      {"(\\1x)", "x"},      // one digit, then another byte
      {"(\\12x)", "x"},
      {"(\\1x\\101)", "xA"},       // no digits carried over
      {"(\\1012)", "A2"},          // a fourth digit is text
      {"(\xE9\r\n)", "\xE9\r\n"},  // everything else unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    auto text = std::make_unique<TextFile>();
    AddLiteral(text.get(), c.literal);
    EXPECT_EQ(kFirstLine + c.text, Text(*text));
  }
}

// The room test counts the raw text, escapes and all; a separating space
// added before a literal that is then skipped stays.
TEST(TextFile, LiteralThatDoesNotFitIsSkippedWhole) {
  struct Case {
    std::string literal;
    std::string tail;  // what lands after the 8190 bytes held
  };
  for (const Case& c : {Case{"(ab)", "ab"}, Case{"(abc)", ""}, Case{"(\\101)", ""}}) {
    SCOPED_TRACE(c.literal);
    auto text = std::make_unique<TextFile>();
    while (text->bytes().size() < 8189) text->Add('x');
    text->AddSeparator();
    AddLiteral(text.get(), c.literal);
    EXPECT_EQ(std::string(" ") + c.tail, Text(*text).substr(8189));
  }
}

TEST(TextFile, SeparatorOnlyAfterAByteAbove32) {
  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c :
       {Case{"a", "a "}, Case{"\xE9", "\xE9 "}, Case{" ", " "}, Case{"\t", "\t"}, Case{"", ""}}) {
    auto text = std::make_unique<TextFile>();
    for (char ch : c.before) text->Add(static_cast<std::uint8_t>(ch));
    text->AddSeparator();
    EXPECT_EQ(kFirstLine + c.after, Text(*text));
  }
}

TEST(TextFile, NothingPastItsSize) {
  auto text = std::make_unique<TextFile>();
  for (std::size_t i = 0; i < TextFile::kSize + 10; ++i)
    text->Add(static_cast<std::uint8_t>('a' + i % 26));
  ASSERT_EQ(TextFile::kSize, text->bytes().size());
  EXPECT_EQ('a' + (TextFile::kSize - 17) % 26, text->bytes().back());
}

// The count fills a field of seven characters; a longer one widens the
// line and pushes what does not fit off the end.
TEST(TextFile, PageCount) {
  struct Case {
    std::int64_t pages;
    std::string firstLine;
  };
  for (const Case& c :
       {Case{0, "Pages: 0      \r\n"}, Case{3, "Pages: 3      \r\n"},
        Case{1000000, "Pages: 1000000\r\n"}, Case{10000000, "Pages: 10000000\r\n"}}) {
    SCOPED_TRACE(c.pages);
    auto text = std::make_unique<TextFile>();
    text->Add('x');
    text->SetPageCount(c.pages);
    EXPECT_EQ(c.firstLine + "x", Text(*text));

    auto full = std::make_unique<TextFile>();
    while (full->bytes().size() < TextFile::kSize) full->Add('y');
    full->SetPageCount(c.pages);
    EXPECT_EQ(TextFile::kSize, full->bytes().size());
    EXPECT_EQ(c.firstLine + "yy", Text(*full).substr(0, c.firstLine.size() + 2));
  }
}

}  // namespace
