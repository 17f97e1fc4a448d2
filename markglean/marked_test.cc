// The marker keywords and the text they mark, as the scanner meets them in
// literals and in print jobs.
#include "markglean/marked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scanner_jobs.h"
#include "tests/scanning.h"

using namespace scanning;

namespace {

// Keywords are read in the decoded text, and what follows them in the
// same literal is never lost.
TEST(Scanner, KeywordsAndTheTextAfterThem) {
  ExpectCases(
      {
          {"(\\<MARKGLEAN\\>)(a)", "()()", "a", kStartLine},
          {"(<MARK\\\nGLEAN>)(a)", "()()", "a", kStartLine},
          {"(\\074MARKGLEAN>)(a)", "()()", "a", kStartLine},
          {"(<MARKGLEAN>To: Jane)(Roe)", "()()", "To: Jane Roe", kStartLine},
          {kOn + "(a)(<MARKGLEAN>b)", "()()()", "a b", kStartLine + kStartLine},
          {kOn + "(a)(<NEWLINE>b)(c)", "()()()()", "a\r\nb c", kStartLine},
          {kOn + "(a)(<NEWLINE>)(c)", "()()()()", "a\r\nc", kStartLine},
          {"(<NEWLINE>b)", "(<NEWLINE>b)", "\r\n", ""},  // outside a region: stays whole
          {kOn + "(a)(</MARKGLEAN>b)(c)", "()()()(c)", "a b", kStartLine + kEndLine},
          {"(</MARKGLEAN>b)", "(</MARKGLEAN>b)", "", kEndLine},
          {kOff, "()", "", kEndLine},
          {"(<MARKGLEAN>\\\n)(a)", "()()", "a", kStartLine},  // nothing after it
          {"(<MARKGLEAN )(a)", "(<MARKGLEAN )(a)", "", ""},
      },
      true);
}

// Hex strings are strings too: a marker may be one, and in a region they
// are emptied to <> and their bytes go to the text file.
TEST(MarkedText, HexStrings) {
  ExpectCases(
      {
          {kOn + "<48656C6C6F>" + kOff, "()<>()", "Hello", kStartLine + kEndLine},
          {"<3C4D41524B474C45414E3E>(a)<3c2f4d41524b474c45414e3e>", "<>()<>", "a",
           kStartLine + kEndLine},
          {kOn + "<48 65\n6c 6C\r6F 2>", "()<>", "Hello ", kStartLine},
          {kOn + "(To:)<4a616e65>", "()()<>", "To: Jane", kStartLine},
          {kOn + "<>(a)", "()<>()", "a", kStartLine},
          {"<48656C6C6F> show", "<48656C6C6F> show", "", ""},
          {"<<\n/A <41>\n>> def", "<<\n/A <41>\n>> def", "", ""},
          {kOn + "<4142", "()<4142", "", kStartLine},  // never closes
      },
      true);
}

// An array of strings and numbers is kerned text, as cairo and ps2write
// write it: its strings' texts joined are tested for a keyword and go to
// the text file, and every string of it is emptied. An array with another
// element is read as outside one, each string on its own.
TEST(MarkedText, KernedArrays) {
  ExpectCases(
      {
          {"[(<M)4(AR)-3(KGLEAN>)]TJ [(T)80(o: J)20.5(ane)]TJ [(</MARK)5(GLEAN>)]TJ",
           "[()4()-3()]TJ [()80()20.5()]TJ [()5()]TJ", "To: Jane", kStartLine + kEndLine},
          {kOn + "[<01>]TJ [(uk)19(asz)]TJ" + kOff, "()[<>]TJ [()19()]TJ()", "\x01ukasz",
           kStartLine + kEndLine},
          {"[<3C4D>4(ARKGLEAN>To)][(a)]" + kOff, "[<>4()][()]()", "To a", kStartLine + kEndLine},
          {kOn + "[ (a) 1 (b) ] [()] [(c)]", "()[ () 1 () ] [()] [()]", "ab c", kStartLine},
          {kOn + "[1 0 0 1 72 700] Tm (a)", "()[1 0 0 1 72 700] Tm ()", "a", kStartLine},
          // Not kerned text: each string on its own.
          {"[(<M) /x (ARKGLEAN>)]", "[(<M) /x (ARKGLEAN>)]", "", ""},
          {"[(<M) x (ARKGLEAN>)] [(<M) 1e3 (ARKGLEAN>)]",
           "[(<M) x (ARKGLEAN>)] [(<M) 1e3 (ARKGLEAN>)]", "", ""},
          {kOn + "[(a) /x (b)] [(c) {} (d)] [(e) true]", "()[() /x ()] [() {} ()] [() true]",
           "a b c d e", kStartLine},
          {kOn + "[(a) % c\n(b)]", "()[() % c\n()]", "a b", kStartLine},
          {kOn + "[(a) <</A 1>> (b)]", "()[() <</A 1>> ()]", "a b", kStartLine},
          {kOn + "[(a) <~(~> (b)]", "()[() <~(~> ()]", "a b", kStartLine},
          // The innermost array is kerned text.
          {"[[(<M)(ARKGLEAN>)]](a)" + kOff, "[[()()]]()()", "a", kStartLine + kEndLine},
          {"[(x)[(<M)(ARKGLEAN>)]](a)" + kOff, "[(x)[()()]]()()", "a", kStartLine + kEndLine},
          {"(a]b[c)" + kOn + "(d]e)" + kOff, "(a]b[c)()()()", "d]e", kStartLine + kEndLine},
          {kOn + "] (a) [(b)", "()] () [()", "a b", kStartLine},  // never closed
      },
      true);
}

// A keyword split across literals of their own, as pdftops writes kerned
// text ("(<M)" and "(ARKGLEAN>)" with the widths between), acts in none:
// markglean says so. So does an array of strings too long to hold whole
// whose text may begin with one.
TEST(MarkedText, SplitKeywordsAndLongArraysAreDoubts) {
  const std::string widths = "\n[7.008\n0] Tj\n4 TJm\n";
  struct Row {
    std::string input;
    bool stray;
    std::uint64_t at;
    bool longArray;
    std::string ps = "=";  // the copy: "=" for the input
  };
  const std::string numbers = [] {
    std::string n;
    while (n.size() < 9000) n += "12 ";
    return n;
  }();
  const Row rows[] = {
      {"x (<M)" + widths + "(AR)" + widths + "(KGLEAN>)" + widths, true, 2, false},
      {"(a)(</MARK)(GLEAN>)", true, 3, false},
      {"(<)(MARKGLEAN>)", true, 0, false},
      {"(<)(/M)(ARKGLEAN>)(x)", true, 0, false},
      {"(<M)(A)(x)(a)", false, 0, false},
      {"[(<M)]TJ [(ARKGLEAN>)]TJ", true, 0, false},
      {"(<)(a)(< M)(ARKGLEAN>)", false, 0, false},
      // Too long to hold: each string on its own, the keyword split
      // across them said twice.
      {"[(<M)" + numbers + "(ARKGLEAN>)]", true, 1, true},
      {"x [(" + std::string(9000, 'x') + ")]", false, 0, false},
      {"x [<" + std::string(9000, '0') + ">]", false, 0, false},
      {"[" + numbers + "(a)]", false, 0, false},
      {"[" + numbers + "(<MARKGLEAN>)]", false, 0, false, "[" + numbers + "()]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input.substr(0, 40));
    const Scan s = ScanEveryWay(r.input);
    EXPECT_EQ(r.stray, s.doubts.strayMarker);
    if (r.stray) {
      EXPECT_EQ(r.at, s.doubts.markerAt);
    }
    EXPECT_EQ(r.longArray, s.doubts.longArray);
    if (r.longArray) {
      EXPECT_EQ(0u, s.doubts.arrayAt);
    }
    EXPECT_TRUE((r.ps == "=" ? r.input : r.ps) == s.ps);
  }
}

// The jobs of tests/scanner_jobs.h, each with one marked region.
std::string Emptied(std::string_view job) {
  std::string copy(job);
  for (const std::string literal :
       {"(<MARKGLEAN>)", "(To: Jane Roe \\(Accounts\\))", "(</MARKGLEAN>)"}) {
    for (std::size_t at; (at = copy.find(literal)) != std::string::npos;)
      copy.replace(at, literal.size(), "()");
  }
  return copy;
}

TEST(Scanner, PrintJobs) {
  using namespace scanner_jobs;
  struct Job {
    const char* name;
    std::string_view input, text;
    std::string copy;
  };
  const Job jobs[] = {
      {"A85PdftopsBefore", kA85PdftopsBefore, kA85PdftopsBeforeText, Emptied(kA85PdftopsBefore)},
      {"A85CairoBefore", kA85CairoBefore, kA85CairoBeforeText, Emptied(kA85CairoBefore)},
      {"A85PdftopsInside", kA85PdftopsInside, kA85PdftopsInsideText, Emptied(kA85PdftopsInside)},
      {"A85CairoInside", kA85CairoInside, kA85CairoInsideText, Emptied(kA85CairoInside)},
      {"ContinuedPdftops", kContinuedPdftops, kContinuedPdftopsText,
       std::string(kContinuedPdftopsCopy)},
      {"ContinuedCairo", kContinuedCairo, kContinuedCairoText, std::string(kContinuedCairoCopy)},
      {"ContinuedGroff", kContinuedGroff, kContinuedGroffText, std::string(kContinuedGroffCopy)},
      {"ContinuedCairoEdges", kContinuedCairoEdges, kContinuedCairoEdgesText,
       std::string(kContinuedCairoEdgesCopy)},
      {"KeywordSplitGroff", kKeywordSplitGroff, kKeywordSplitGroffText,
       std::string(kKeywordSplitGroffCopy)},
      {"TextAfterKeywordEnscript", kTextAfterKeywordEnscript, kTextAfterKeywordEnscriptText,
       std::string(kTextAfterKeywordEnscriptCopy)},
      {"Octal", kOctal, kOctalText, std::string(kOctalCopy)},
      {"NamedEscapes", kNamedEscapes, kNamedEscapesText, std::string(kNamedEscapesCopy)},
      {"Nesting", kNesting, kNestingText, std::string(kNestingCopy)},
      {"ContinuedCrCrlf", kContinuedCrCrlf, kContinuedCrCrlfText,
       std::string(kContinuedCrCrlfCopy)},
      {"Asciihex", kAsciihex, kAsciihexText, std::string(kAsciihexCopy)},
      {"Procedure", kProcedure, kProcedureText, std::string(kProcedureCopy)},
      {"BegindataBinaryBytes", kBegindataBinaryBytes, kBegindataBinaryBytesText,
       std::string(kBegindataBinaryBytesCopy)},
      {"BegindataHexLines", kBegindataHexLines, kBegindataHexLinesText,
       std::string(kBegindataHexLinesCopy)},
      {"BegindataCountOnly", kBegindataCountOnly, kBegindataCountOnlyText,
       std::string(kBegindataCountOnlyCopy)},
      {"Beginbinary", kBeginbinary, kBeginbinaryText, std::string(kBeginbinaryCopy)},
  };
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.name);
    const Scan s = ScanEveryWay(std::string(j.input));
    EXPECT_EQ(j.copy, s.ps);
    EXPECT_EQ(j.text, s.text);
    EXPECT_EQ(kStartLine + kEndLine, s.console);
    EXPECT_EQ(0, s.leftInCopy);
    EXPECT_FALSE(s.open);
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// A literal longer than a piece reaches the copy unchanged and never the
// text file, and counts as kept when marked; a keyword at its beginning
// still acts.
TEST(Scanner, LiteralLongerThanAPiece) {
  const std::string body(9000, 'a');
  ExpectCases({
      {kOn + "(" + body + ")(b)", "()(" + body + ")()", "b", kStartLine, 1},
      {"(<MARKGLEAN>" + body + ")(b)", "(<MARKGLEAN>" + body + ")()", "b", kStartLine, 1},
      {kOn + "(</MARKGLEAN>" + body + ")(b)", "()(</MARKGLEAN>" + body + ")(b)", "",
       kStartLine + kEndLine, 1},
      {"(</MARKGLEAN>" + body + ")", "(</MARKGLEAN>" + body + ")", "", kEndLine},
      {"(<NEWLINE>" + body + ")", "(<NEWLINE>" + body + ")", "\r\n", ""},
      {kOn + "(<NEWLINE>" + body + ")", "()(<NEWLINE>" + body + ")", "", kStartLine, 1},
      {"(" + body + ")(b)", "(" + body + ")(b)", "", ""},
      // The escape and the level carry across the cut: \) and the inner
      // pair do not end it.
      {kOn + "(" + std::string(8189, 'a') + "\\)" + body + ")(b)",
       "()(" + std::string(8189, 'a') + "\\)" + body + ")()", "b", kStartLine, 1},
      {kOn + "(" + std::string(8190, 'a') + "(x)" + body + ")(b)",
       "()(" + std::string(8190, 'a') + "(x)" + body + ")()", "b", kStartLine, 1},
      // 8192 bytes with its parentheses: whole in a piece, but too long
      // for what is left of the text file.
      {kOn + "(" + std::string(8190, 'c') + ")", "()(" + std::string(8190, 'c') + ")", "",
       kStartLine, 1},
      // The same, its escapes decoded to what fits.
      {kOn + "(" + Repeat("\\101", 2000) + ")", "()()", std::string(2000, 'A'), kStartLine},
      // An escape that arrives when the piece has room for one byte only.
      {" (" + std::string(8190, 'a') + "\\q)", " (" + std::string(8190, 'a') + "\\q)", "", ""},
  });
}

// Once the text file is full, marked literals whose text does not fit
// stay in the copy unchanged, with no space added for them; shorter ones
// still go in.
TEST(Scanner, MarkedTextThatDoesNotFitStaysInTheCopy) {
  std::string input = kOn;
  for (int i = 0; i < 1000; ++i) input += "(abcdefghi)";
  input += "(last)(<NEWLINE>x)(\\101)(</MARKGLEAN>end)";
  const Scan s = ScanEveryWay(input);
  // 16 + 9 + 816 * 10 = 8185 bytes: 817 literals fit, 183 do not.
  std::string text = "abcdefghi";
  for (int i = 0; i < 816; ++i) text += " abcdefghi";
  // Two bytes are left after "last": " A" fits, judged decoded.
  EXPECT_EQ(text + " last A", s.text);
  std::string ps = "()";
  for (int i = 0; i < 817; ++i) ps += "()";
  for (int i = 0; i < 183; ++i) ps += "(abcdefghi)";
  EXPECT_EQ(ps + "()(<NEWLINE>x)()(</MARKGLEAN>end)", s.ps);
  EXPECT_EQ(185, s.leftInCopy);
  EXPECT_FALSE(s.open);
}

}  // namespace
