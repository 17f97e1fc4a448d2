#include "stripflip/pagelines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

using namespace testing_support;

namespace {

// Every reason a page is left alone, for a page of one strip and for one
// of several: the warning in place of the second line, on the console and,
// without the word Warning, on standard error.
TEST(PageLines, WhyAPageIsLeftAlone) {
  struct Case {
    Refusal refusal;
    std::string one;      // of a page of one strip
    std::string several;  // of a page of strip arrays
  };
  const Case cases[] = {
      {{Refusal::kFillOrder}, "unsupported FillOrder 3", "unsupported FillOrder 3"},
      {{Refusal::kStripAtZero}, "StripOffsets < 1", "StripOffsets < 1"},
      {{Refusal::kUnmatched},
       "StripOffsets and StripByteCounts do not match",
       "StripOffsets and StripByteCounts do not match"},
      {{Refusal::kArraysOutside},
       "strip arrays lie outside the file",
       "strip arrays lie outside the file"},
      {{Refusal::kArraysOverlap, RegionKind::kStripArray},
       "strip arrays overlap - strips left alone",
       "strip arrays overlap - strips left alone"},
      {{Refusal::kArraysOverlap, RegionKind::kHeader},
       "strip arrays overlap the header - strips left alone",
       "strip arrays overlap the header - strips left alone"},
      {{Refusal::kArraysOverlap, RegionKind::kStrip},
       "strip arrays overlap a strip - strips left alone",
       "strip arrays overlap a strip - strips left alone"},
      {{Refusal::kOutside},
       "strip lies outside the file",
       "a strip lies outside the file - strips left alone"},
      {{Refusal::kPastEnd},
       "strip runs past the end of the file",
       "a strip runs past the end of the file - strips left alone"},
      {{Refusal::kOverlaps, RegionKind::kStrip},
       "strips overlap - strip left alone",
       "strips overlap - strips left alone"},
      {{Refusal::kOverlaps, RegionKind::kHeader},
       "strip overlaps the header - strip left alone",
       "a strip overlaps the header - strips left alone"},
      {{Refusal::kOverlaps, RegionKind::kDirectory},
       "strip overlaps a directory - strip left alone",
       "a strip overlaps a directory - strips left alone"},
      {{Refusal::kOverlaps, RegionKind::kStripArray},
       "strip overlaps a strip array - strip left alone",
       "a strip overlaps a strip array - strips left alone"},
      {{Refusal::kFull},
       "too many strips to check - strip left alone",
       "too many strips to check - strips left alone"},
  };
  for (const Case& c : cases) {
    for (std::int64_t strips : {0, 4}) {
      const std::string& warning = strips == 0 ? c.one : c.several;
      SCOPED_TRACE(warning);
      ConsoleCapture out(1), err(2);
      Reporter reporter("stripflip");
      PageLines lines(&reporter, "fax.tif", false);
      lines.First(3, 8, 100, strips);
      lines.SayLeftAlone(c.refusal);
      EXPECT_EQ(Lines({std::string("FillOrder 3 StripOffsets 8 StripByteCounts 100") +
                           (strips == 0 ? "" : " in 4 strips"),
                       "Warning: " + warning}),
                out.Text());
      EXPECT_EQ("stripflip: fax.tif: " + warning + "\n", err.Text());
    }
  }
}

// The second lines, as the first pass says them.
enum Second { kMirrored, kWouldMirror, kAlready, kEmpty, kEmptyThere, kLeftAlone };

void Say(PageLines* lines, Second second) {
  switch (second) {
    case kMirrored:
      return lines->SayMirrored();
    case kWouldMirror:
      return lines->SayWouldMirror(2);
    case kAlready:
      return lines->SayAlready();
    case kEmpty:
      return lines->SayEmpty(2);
    case kEmptyThere:
      return lines->SayEmpty(0);
    case kLeftAlone:
      return lines->SayLeftAlone({Refusal::kOutside});
  }
}

// What became of a page, in a run and in a dry run: the dry run's one
// line shows the PageNumber as read and, where the second pass would
// write another, what it would write.
TEST(PageLines, WhatBecameOfAPage) {
  struct Case {
    bool dryRun;
    std::int64_t strips;
    PageNumberFound pageNumber;
    Second second;
    std::vector<std::string> out;
    std::string err;
  };
  const PageNumberFound none{false, 0, 0x00030001, false};
  const PageNumberFound stale{true, 0x00000001, 0x00030001, true};
  const PageNumberFound right{true, 0x00030001, 0x00030001, false};
  const std::string first = "FillOrder 1 StripOffsets 8 StripByteCounts 100";
  const Case cases[] = {
      {false, 0, stale, kMirrored, {first, "Reverting FillOrder at offset 8"}, ""},
      {false,
       3,
       stale,
       kMirrored,
       {first + " in 3 strips", "Reverting FillOrder in 3 strips from offset 8"},
       ""},
      {false, 0, stale, kAlready, {first, "FillOrder already 1"}, ""},
      {false, 0, stale, kEmpty, {first, "Warning: StripByteCounts < 1"}, "StripByteCounts < 1"},
      {true,
       0,
       stale,
       kWouldMirror,
       {first + " PageNumber 1/0 - would mirror and set FillOrder 2 - would set PageNumber 1/3"},
       ""},
      {true,
       3,
       right,
       kWouldMirror,
       {first + " in 3 strips PageNumber 1/3 - would mirror and set FillOrder 2"},
       ""},
      {true, 0, none, kAlready, {first + " PageNumber none - FillOrder already 1"}, ""},
      {true,
       0,
       stale,
       kEmpty,
       {first + " PageNumber 1/0 - Warning: StripByteCounts < 1 - would set FillOrder 2"
                " - would set PageNumber 1/3"},
       "StripByteCounts < 1"},
      {true,
       0,
       right,
       kEmptyThere,
       {first + " PageNumber 1/3 - Warning: StripByteCounts < 1"},
       "StripByteCounts < 1"},
      {true,
       0,
       stale,
       kLeftAlone,
       {first +
        " PageNumber 1/0 - Warning: strip lies outside the file - would set PageNumber 1/3"},
       "strip lies outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out[0]);
    ConsoleCapture out(1), err(2);
    Reporter reporter("stripflip");
    PageLines lines(&reporter, "fax.tif", c.dryRun);
    lines.Begin(c.pageNumber);
    lines.First(1, 8, 100, c.strips);
    Say(&lines, c.second);
    EXPECT_EQ(Lines(c.out), out.Text());
    EXPECT_EQ(c.err.empty() ? "" : "stripflip: fax.tif: " + c.err + "\n", err.Text());
  }
}

}  // namespace
