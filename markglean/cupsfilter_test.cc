#include "markglean/cupsfilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A job id names a file: digits alone, as CUPS numbers jobs, pass.
TEST(CupsFilter, JobIds) {
  for (const char* id : {"1", "12", "2147483647", "9999999999"}) EXPECT_TRUE(IsJobId(id)) << id;
  for (const char* id :
       {"", "0", "012", "12345678901", "-1", "1.txt", "../12", "12/", "1 2", "12\n", "x"})
    EXPECT_FALSE(IsJobId(id)) << id;
}

// markglean-strict in CUPS's option strings, as the scheduler passes them:
// the job's options and the queue's defaults, quoted and escaped.
TEST(CupsFilter, StrictnessFromTheOptions) {
  struct Case {
    const char* options;
    Strictness strictness;
  };
  const Case cases[] = {
      {"", Strictness::kOn},
      {"job-uuid=urn:uuid:1 number-up=2 media=A4", Strictness::kOn},
      {"markglean-strict=false", Strictness::kOff},
      {"number-up=2 markglean-strict=no media=A4", Strictness::kOff},
      {"markglean-strict=OFF", Strictness::kOff},
      {"markglean-strict='false'", Strictness::kOff},
      {"markglean-strict=\"no\"", Strictness::kOff},
      {"markglean-strict=fal\\se", Strictness::kOff},
      {"nomarkglean-strict", Strictness::kOff},
      {"markglean-strict", Strictness::kOn},
      {"markglean-strict=true", Strictness::kOn},
      {"markglean-strict=Yes", Strictness::kOn},
      {"markglean-strict=on", Strictness::kOn},
      // The last mention wins.
      {"markglean-strict=false markglean-strict=true", Strictness::kOn},
      {"markglean-strict=true nomarkglean-strict", Strictness::kOff},
      // Neither true nor false.
      {"markglean-strict=maybe", Strictness::kUnclear},
      {"markglean-strict=", Strictness::kUnclear},
      {"markglean-strict='false true'", Strictness::kUnclear},
      {"markglean-strict={false}", Strictness::kUnclear},
      // Another option's value, however it looks, is that option's.
      {"job-name='markglean-strict=false'", Strictness::kOn},
      {"job-name=\"a \\\" markglean-strict=false\"", Strictness::kOn},
      {"note={markglean-strict=false x}", Strictness::kOn},
      {"job-name=a\\ markglean-strict=false", Strictness::kOn},
      {"markglean-strict-default=false", Strictness::kOn},
      {"xmarkglean-strict=false", Strictness::kOn},
      // Cut short.
      {"job-name='markglean-strict=false", Strictness::kOn},
      {"markglean-strict='fals", Strictness::kUnclear},
      {"markglean-strict=false\\", Strictness::kUnclear},
  };
  for (const Case& c : cases) EXPECT_EQ(c.strictness, StrictnessOf(c.options)) << c.options;
}

}  // namespace
