/*
 * Drives PageLines through a Reporter while ConsoleCapture collects what reaches descriptors 1 and
 * 2, then compares that text with what each case expects. Every case builds a fresh Reporter and
 * PageLines and calls Begin, Data where needed, First and one Say call, in the order the class
 * needs. The cases cover each refusal's wording for one strip and for several, the second lines of
 * a run and of a dry run with their PageNumber notes, and the data's order shown beside FillOrder,
 * ending with the dry run's summary line.
 */
#include "stripflip/pagelines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

using namespace testing_support;

namespace {

// Every reason a page is left alone, for a page of one strip and for one
// of several: the warning in place of the second line, on the console and,
// without the word Warning and with the page, on standard error.
TEST(PageLines, WhyAPageIsLeftAlone) {
  // Each refusal gives two wordings, checked with a strip count of 0 and of 4.
  struct Case {
    Refusal refusal;
    std::string one;      // of a page of one strip
    std::string several;  // of a page of strip arrays
  };
  // A Refusal is given as reason, kind, value; kHeader fills the kind where only the value is
  // read.
  const Case cases[] = {
      {{Refusal::kTiled},
       "tiles, not strips - page left alone",
       "tiles, not strips - page left alone"},
      {{Refusal::kCompression, RegionKind::kHeader, 7},
       "Compression 7 - page left alone",
       "Compression 7 - page left alone"},
      {{Refusal::kBitsPerSample, RegionKind::kHeader, 8},
       "BitsPerSample 8 - page left alone",
       "BitsPerSample 8 - page left alone"},
      {{Refusal::kSamplesPerPixel, RegionKind::kHeader, 3},
       "SamplesPerPixel 3 - page left alone",
       "SamplesPerPixel 3 - page left alone"},
      {{Refusal::kShape, RegionKind::kHeader, kTagFillOrder},
       "FillOrder not a single SHORT - page left alone",
       "FillOrder not a single SHORT - page left alone"},
      {{Refusal::kShape, RegionKind::kHeader, kTagCompression},
       "Compression not a single SHORT - page left alone",
       "Compression not a single SHORT - page left alone"},
      {{Refusal::kShape, RegionKind::kHeader, kTagBitsPerSample},
       "BitsPerSample not a single SHORT - page left alone",
       "BitsPerSample not a single SHORT - page left alone"},
      {{Refusal::kShape, RegionKind::kHeader, kTagSamplesPerPixel},
       "SamplesPerPixel not a single SHORT - page left alone",
       "SamplesPerPixel not a single SHORT - page left alone"},
      {{Refusal::kFillOrder}, "unsupported FillOrder 3", "unsupported FillOrder 3"},
      {{Refusal::kNoLength},
       "StripByteCounts < 1 - strip left alone",
       "StripByteCounts < 1 - strips left alone"},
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
      {{Refusal::kDataUnclear, RegionKind::kHeader, DataOrder::kBothDecode},
       "bit order unclear from the data (it decodes both ways) - page left alone",
       "bit order unclear from the data (it decodes both ways) - page left alone"},
      {{Refusal::kDataUnclear, RegionKind::kHeader, DataOrder::kTooLittle},
       "bit order unclear from the data (too little of it tells) - page left alone",
       "bit order unclear from the data (too little of it tells) - page left alone"},
  };
  for (const Case& c : cases) {
    // 0 strips stands for a strip in the value fields, 4 for strip arrays.
    for (std::int64_t strips : {0, 4}) {
      const std::string& warning = strips == 0 ? c.one : c.several;
      SCOPED_TRACE(warning);
      // New captures, reporter and lines each time, so no text carries from one case to the next.
      ConsoleCapture out(1), err(2);
      Reporter reporter("stripflip");
      PageLines lines(&reporter, "fax.tif", false);
      // Begin numbers the page from 0, so index 2 is named page 3 on standard error.
      lines.Begin(2, {});
      // FillOrder 3 lies outside 1 to 2, which the kFillOrder case repeats as "unsupported
      // FillOrder 3".
      lines.First(3, 8, 100, strips);
      lines.SayLeftAlone(c.refusal);
      // Not a dry run, so the first line and the warning come out as two lines.
      EXPECT_EQ(Lines({std::string("FillOrder 3 StripOffsets 8 StripByteCounts 100") +
                           (strips == 0 ? "" : " in 4 strips"),
                       "Warning: " + warning}),
                out.Text());
      // Standard error carries the program name, the file, the page and the warning without its
      // leading word, ending in a newline.
      EXPECT_EQ("stripflip: fax.tif: page 3: " + warning + "\n", err.Text());
    }
  }
}

// The second lines, as the first pass says them.
enum Second { kMirrored, kWouldMirror, kAlready, kLeftAlone };

// Maps each Second to its Say call: kWouldMirror asks for FillOrder 2, and kLeftAlone gives an
// outside-the-file refusal, which is a warning.
void Say(PageLines* lines, Second second) {
  switch (second) {
    case kMirrored:
      return lines->SayMirrored();
    case kWouldMirror:
      return lines->SayWouldMirror(2);
    case kAlready:
      return lines->SayAlready();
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
  // PageNumberFound is given as found, value, right, stale: stale reads 1/0 where 1/3 is right, so
  // a dry run adds " - would set PageNumber 1/3".
  const PageNumberFound none{false, 0, 0x00030001, false};
  const PageNumberFound stale{true, 0x00000001, 0x00030001, true};
  const PageNumberFound right{true, 0x00030001, 0x00030001, false};
  const std::string first = "FillOrder 1 StripOffsets 8 StripByteCounts 100";
  // In a run no PageNumber is shown, even a stale one; only a dry run's single line carries it,
  // after any warning.
  const Case cases[] = {
      {false, 0, stale, kMirrored, {first, "Reverting FillOrder at offset 8"}, ""},
      {false,
       3,
       stale,
       kMirrored,
       {first + " in 3 strips", "Reverting FillOrder in 3 strips from offset 8"},
       ""},
      {false, 0, stale, kAlready, {first, "FillOrder already 1"}, ""},
      {false,
       0,
       stale,
       kLeftAlone,
       {first, "Warning: strip lies outside the file"},
       "strip lies outside the file"},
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
    // Index 0 makes this page 1 on standard error.
    lines.Begin(0, c.pageNumber);
    lines.First(1, 8, 100, c.strips);
    Say(&lines, c.second);
    EXPECT_EQ(Lines(c.out), out.Text());
    // Only the left-alone cases expect standard error; every other case must leave it empty.
    EXPECT_EQ(c.err.empty() ? "" : "stripflip: fax.tif: page 1: " + c.err + "\n", err.Text());
  }
}

// A dry run shows the order a page's data was read in beside its
// FillOrder, and says where they disagree or the data does not tell; a
// page whose data is in the order asked for already gets its FillOrder
// set alone.
TEST(PageLines, WhatTheDataSays) {
  struct Case {
    bool dryRun;
    std::uint32_t order;  // the data's, 0 when unclear
    DataOrder::Reason reason;
    std::string out;
  };
  const std::string first = "FillOrder 1 StripOffsets 8 StripByteCounts 100";
  // Data in order 2 against FillOrder 1 is marked as disagreeing; unclear data shows its reason in
  // parentheses.
  const Case cases[] = {
      {true, 1, DataOrder::kDecodes, first + " PageNumber none data 1 - FillOrder already 1"},
      {true, 2, DataOrder::kDecodes,
       first + " PageNumber none data 2 (FillOrder disagrees) - would set FillOrder 2, the data "
               "being in that order"},
      {true, 0, DataOrder::kNeitherDecodes,
       first + " PageNumber none data unclear (it decodes neither way) - FillOrder already 1"},
      {true, 0, DataOrder::kUnsupported,
       first + " PageNumber none data unclear (not CCITT coded) - FillOrder already 1"},
      {false, 2, DataOrder::kDecodes,
       first + "\r\nSetting FillOrder 2, the data being in that order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ConsoleCapture out(1);
    Reporter reporter("stripflip");
    PageLines lines(&reporter, "fax.tif", c.dryRun);
    // A PageNumber not found, so each dry run line shows none.
    lines.Begin(0, {false, 0, 0x00010000, false});
    // data outlives First and the Say call, since PageLines keeps only its address.
    DataOrder data;
    data.fillOrder = c.order;
    data.reason = c.reason;
    lines.Data(data);
    lines.First(1, 8, 100, 0);
    // Data in order 2 takes SaySetFillOrder, any other the SayAlready line.
    if (c.order == 2)
      lines.SaySetFillOrder(2);
    else
      lines.SayAlready();
    // The captured text ends in CRLF after the one line or the two.
    EXPECT_EQ(c.out + "\r\n", out.Text());
  }
  ConsoleCapture out(1);
  Reporter reporter("stripflip");
  // The summary goes straight through the reporter, with no PageLines and no page.
  PageLines::SayDataSummary(&reporter, 200, 3, 1);
  EXPECT_EQ("200 pages checked by their data - FillOrder disagrees on 3, unclear on 1\r\n",
            out.Text());
}

}  // namespace
