#include "markglean/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Decode(const std::string& text, std::size_t room, std::size_t* used) {
  std::string out(room, '?');
  const Decoded d = DecodeText(Bytes(text), {reinterpret_cast<std::uint8_t*>(out.data()), room});
  *used = d.used;
  return out.substr(0, d.length);
}

// What a literal's text stands for, given the bytes between its parentheses.
TEST(DecodeText, Escapes) {
  struct Case {
    std::string text, decoded;
  };
  const Case cases[] = {
      {"Hello", "Hello"},
      {"", ""},
      {"a\\(b\\)c\\\\d", "a(b)c\\d"},
      {"a(b)c", "a(b)c"},  // nested parentheses are text
      {"\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {"\\q\\8\\9\\<", "q89<"},  // any other byte stands for itself
      {"\\101", "A"},
      {"\\015", "\r"},
      {"\\351", "\xE9"},
      {"\\377", "\xFF"},
      {"\\400\\777", std::string("\0\xFF", 2)},  // the ninth bit is dropped
      {"\\1a", "\001a"},
      {"\\12x", "\nx"},
      {"\\1012", "A2"},   // a fourth digit is text
      {"\\18", "\0018"},  // 8 ends the digits
      {"\\0", std::string(1, '\0')},
      {"a\\\nb", "ab"},  // a line continued after LF, CR or CR LF
      {"a\\\rb", "ab"},
      {"a\\\r\nb", "ab"},
      {"a\\\n\nb", "a\nb"},  // only the first line break goes
      {"a\\\n\\\nb", "ab"},
      {"\xE9\r\n", "\xE9\r\n"},  // everything else unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t used = 0;
    EXPECT_EQ(c.decoded, Decode(c.text, 100, &used));
    EXPECT_EQ(c.text.size(), used);
  }
}

// Decoding stops before the first byte with no room; escapes that give
// nothing are taken up to there.
TEST(DecodeText, StopsWhereTheRoomEnds) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string decoded;
    std::size_t used;
  };
  const Case cases[] = {
      {"abc", 2, "ab", 2},    {"\\101\\102", 1, "A", 4},
      {"ab\\\n", 2, "ab", 4}, {"<M\\\nARKGLEAN>rest", 11, "<MARKGLEAN>", 13},
      {"abc", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t used = 0;
    EXPECT_EQ(c.decoded, Decode(c.text, c.room, &used));
    EXPECT_EQ(c.used, used);
  }
}

// A hex string's digits in pairs, a last one alone as if a 0 followed;
// white space and other bytes give nothing; it stops where the room ends.
TEST(DecodeHex, PairsOfDigits) {
  struct Case {
    std::string text, decoded;
    std::size_t room, used;
  };
  const Case cases[] = {
      {"48656C6c6F", "Hello", 10, 10},
      {"48 65\n6c\t6C 6F", "Hello", 10, 14},
      {"414", "A@", 10, 3},
      {"", "", 10, 0},
      {"  ", "", 10, 2},
      {"4142", "A", 1, 2},
      {"4x1", "A", 10, 3},
  };
  for (const Case& c : cases) {
    std::string out(c.room, '?');
    const Decoded d =
        DecodeHex(Bytes(c.text), {reinterpret_cast<std::uint8_t*>(out.data()), c.room});
    EXPECT_EQ(c.decoded, out.substr(0, d.length)) << c.text;
    EXPECT_EQ(c.used, d.used) << c.text;
  }
}

}  // namespace
