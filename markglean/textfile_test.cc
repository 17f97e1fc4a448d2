#include "markglean/textfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string kFirstLine = "Pages:        \r\n";

std::string Text(const TextFile& text) {
  return std::string(reinterpret_cast<const char*>(text.bytes().data()), text.bytes().size());
}

bool AddText(TextFile* text, const std::string& literalText, TextFile::Lead lead,
             bool leadWhenEmpty = true) {
  return text->AddText(
      {reinterpret_cast<const std::uint8_t*>(literalText.data()), literalText.size()}, lead,
      leadWhenEmpty);
}

// A text file holding `n` bytes, the last of them `last`.
std::unique_ptr<TextFile> Filled(std::size_t n, char last = 'x') {
  auto text = std::make_unique<TextFile>();
  while (text->bytes().size() < n - 1) text->Add('x');
  text->Add(static_cast<std::uint8_t>(last));
  return text;
}

// The lead and the decoded text go in whole or not at all; the room is
// judged on the decoded text.
TEST(TextFile, TextGoesInWholeOrNotAtAll) {
  using Lead = TextFile::Lead;
  struct Case {
    std::size_t held;
    char last;
    std::string text;
    Lead lead;
    bool added;
    std::string tail;  // what follows the bytes held
  };
  const Case cases[] = {
      {100, 'x', "ab", Lead::kNone, true, "ab"},
      {100, 'x', "ab", Lead::kSpace, true, " ab"},
      {100, ' ', "ab", Lead::kSpace, true, "ab"},
      {100, '\n', "ab", Lead::kSpace, true, "ab"},
      {100, '\xE9', "ab", Lead::kSpace, true, " ab"},  // codes above 127 count as above 32
      {100, 'x', "ab", Lead::kLineBreak, true, "\r\nab"},
      {100, 'x', "", Lead::kSpace, true, " "},
      {8190, 'x', "ab", Lead::kNone, true, "ab"},
      {8190, 'x', "abc", Lead::kNone, false, ""},
      {8190, 'x', "ab", Lead::kSpace, false, ""},  // no space for a text that stays out
      {8190, ' ', "ab", Lead::kSpace, true, "ab"},
      {8190, 'x', "\\101\\102", Lead::kNone, true, "AB"},  // eight bytes, two decoded
      {8190, 'x', "a\\\nb", Lead::kNone, true, "ab"},
      {8191, 'x', "ab", Lead::kLineBreak, false, ""},
      {8192, 'x', "", Lead::kSpace, false, ""},
      {8192, 'x', "\\\n", Lead::kNone, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " after " + std::to_string(c.held));
    auto text = Filled(c.held, c.last);
    EXPECT_EQ(c.added, AddText(text.get(), c.text, c.lead));
    EXPECT_EQ(c.tail, Text(*text).substr(c.held));
  }
}

// Text after a keyword that decodes to nothing brings no lead.
TEST(TextFile, EmptyTextWithoutItsLead) {
  auto text = Filled(100);
  EXPECT_TRUE(AddText(text.get(), "\\\n", TextFile::Lead::kSpace, false));
  EXPECT_EQ(100u, text->bytes().size());
  auto full = Filled(8192);
  EXPECT_TRUE(AddText(full.get(), "", TextFile::Lead::kLineBreak, false));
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
