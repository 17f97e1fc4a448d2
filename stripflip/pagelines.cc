/*
 * Builds a page's console text in lines_: First writes the first line and records in secondAt_
 * where the second begins, and each Say call appends the second line and hands the whole to Send,
 * which gives it to the reporter in one Say. Begin must come before First, and Data, where it is
 * called, before First too, since First reads pageNumber_ and data_. In a dry run the two lines
 * are joined by " - " into one; otherwise CRLF parts them. Send copies a second line that opens
 * with "Warning: " to standard error without that word, naming the file and page.
 */
#include "stripflip/pagelines.h"

namespace {

// What a warning calls a region that something overlaps.
std::string_view Named(RegionKind kind) {
  // Any kind but the three named, kStrip included, falls through to "a strip" below.
  switch (kind) {
    case RegionKind::kHeader:
      return "the header";
    case RegionKind::kDirectory:
      return "a directory";
    case RegionKind::kStripArray:
      return "a strip array";
    case RegionKind::kStrip:
      break;
  }
  return "a strip";
}

// The tags whose entry a warning may name.
std::string_view TagName(std::uint32_t tag) {
  // Any tag but these three is named FillOrder, so a kShape refusal carrying 266 lands on the last
  // line.
  switch (tag) {
    case kTagCompression:
      return "Compression";
    case kTagBitsPerSample:
      return "BitsPerSample";
    case kTagSamplesPerPixel:
      return "SamplesPerPixel";
  }
  return "FillOrder";
}

// Why the data does not tell its order, as a person would put it.
std::string_view Unclear(std::uint32_t reason) {
  // kUnsupported, and any reason not listed, reads as not CCITT coded.
  switch (reason) {
    case DataOrder::kBothDecode:
      return "it decodes both ways";
    case DataOrder::kNeitherDecodes:
      return "it decodes neither way";
    case DataOrder::kTooLittle:
      return "too little of it tells";
    case DataOrder::kUnsupported:
      break;
  }
  return "not CCITT coded";
}

}  // namespace

void PageLines::First(std::int64_t fillOrder, std::int64_t stripOffsets,
                      std::int64_t stripByteCounts, std::int64_t strips) {
  // Kept for the second line: SayLeftAlone repeats the FillOrder, and SayMirrored the first offset
  // and the strip count.
  fillOrder_ = fillOrder;
  stripOffsets_ = stripOffsets;
  strips_ = strips;
  // Cleared here, not in Begin, so one PageLines can serve page after page without text left from
  // the last.
  lines_.Clear();
  lines_.Add("FillOrder ").AddNumber(fillOrder);
  lines_.Add(" StripOffsets ").AddNumber(stripOffsets);
  lines_.Add(" StripByteCounts ").AddNumber(stripByteCounts);
  // A count of 0 means the strip stands in the value fields, so no " in N strips" is shown.
  if (strips > 0) lines_.Add(" in ").AddNumber(strips).Add(" strips");
  if (dryRun_) {
    lines_.Add(" PageNumber ");
    // The low 16 bits hold the page and the high 16 the total: 0x00030001 shows as 1/3.
    if (pageNumber_.found)
      lines_.AddNumber(pageNumber_.value & 0xFFFF).Add("/").AddNumber(pageNumber_.value >> 16);
    else
      lines_.Add("none");
    // data_ is set only where Data was called since Begin; a fillOrder of 0 means the data did not
    // tell its order, and reason says why.
    if (data_ != nullptr && data_->fillOrder != 0) {
      lines_.Add(" data ").AddNumber(data_->fillOrder);
      if (data_->fillOrder != fillOrder) lines_.Add(" (FillOrder disagrees)");
    } else if (data_ != nullptr) {
      lines_.Add(" data unclear (").Add(Unclear(data_->reason)).Add(")");
    }
    // In a dry run the second line follows on the same line after " - "; in a run it starts on a
    // line of its own after CRLF.
    lines_.Add(" - ");
  } else {
    lines_.Add("\r\n");
  }
  // Send finds the second line from here, so its warning test sees only what a Say call appended.
  secondAt_ = lines_.view().size();
}

// Sends the page's lines, the second as far as it is written. A warning
// goes to standard error too, naming the file and the page; a dry run adds what the
// run would write into its PageNumber entry.
void PageLines::Send() {
  static constexpr std::string_view kWarning = "Warning: ";
  std::string_view second = lines_.view();
  second.remove_prefix(secondAt_);
  // Only a second line that opens with the warning word goes to standard error, stripped of it:
  // "Warning: strip lies outside the file" arrives there as "strip lies outside the file" with the
  // file and page.
  if (second.starts_with(kWarning)) {
    second.remove_prefix(kWarning.size());
    reporter_->WarnAbout(name_, page_.view(), second);
  }
  // Appended after the warning was copied, so standard error never carries this note; right is
  // split as the first line splits value, page low and total high.
  if (dryRun_ && pageNumber_.stale) {
    lines_.Add(" - would set PageNumber ").AddNumber(pageNumber_.right & 0xFFFF);
    lines_.Add("/").AddNumber(pageNumber_.right >> 16);
  }
  // Both lines, or a dry run's one, go out in this single call.
  reporter_->Say(lines_.view());
}

// Of a strip refused, the page's one strip or the first of several that
// cannot be mirrored.
void PageLines::SayLeftAlone(const Refusal& refusal) {
  // strips_ is 0 for a strip in the value fields, so several picks the plural wording used for
  // strip arrays.
  const bool several = strips_ > 0;
  const std::string_view alone = several ? " - strips left alone" : " - strip left alone";
  constexpr std::string_view kPage = " - page left alone";
  lines_.Add("Warning: ");
  switch (refusal.reason) {
    case Refusal::kTiled:
      lines_.Add("tiles, not strips").Add(kPage);
      break;
    case Refusal::kCompression:
      lines_.Add("Compression ").AddNumber(refusal.value).Add(kPage);
      break;
    case Refusal::kBitsPerSample:
      lines_.Add("BitsPerSample ").AddNumber(refusal.value).Add(kPage);
      break;
    case Refusal::kSamplesPerPixel:
      lines_.Add("SamplesPerPixel ").AddNumber(refusal.value).Add(kPage);
      break;
    case Refusal::kShape:
      lines_.Add(TagName(refusal.value)).Add(" not a single SHORT").Add(kPage);
      break;
    case Refusal::kNoLength:
      lines_.Add("StripByteCounts < 1").Add(alone);
      break;
    case Refusal::kFillOrder:
      // No suffix follows: the FillOrder shown is the one First recorded.
      lines_.Add("unsupported FillOrder ").AddNumber(fillOrder_);
      break;
    case Refusal::kStripAtZero:
      lines_.Add("StripOffsets < 1");
      break;
    case Refusal::kUnmatched:
      lines_.Add("StripOffsets and StripByteCounts do not match");
      break;
    case Refusal::kArraysOutside:
      lines_.Add("strip arrays lie outside the file");
      break;
    case Refusal::kArraysOverlap:
      lines_.Add("strip arrays overlap");
      // The kind is named unless it is another strip array: "strip arrays overlap the header", but
      // plain "strip arrays overlap".
      if (refusal.kind != RegionKind::kStripArray) lines_.Add(" ").Add(Named(refusal.kind));
      lines_.Add(" - strips left alone");
      break;
    case Refusal::kOutside:
      // One strip reads "strip lies outside the file" with nothing after; several get "a strip"
      // and " - strips left alone".
      lines_.Add(several ? "a strip lies outside the file" : "strip lies outside the file");
      if (several) lines_.Add(alone);
      break;
    case Refusal::kPastEnd:
      lines_.Add(several ? "a strip runs past the end of the file"
                         : "strip runs past the end of the file");
      if (several) lines_.Add(alone);
      break;
    case Refusal::kOverlaps:
      // Another strip overlapped reads "strips overlap"; any other region is named, the article
      // chosen by the strip count.
      if (refusal.kind == RegionKind::kStrip)
        lines_.Add("strips overlap");
      else
        lines_.Add(several ? "a strip overlaps " : "strip overlaps ").Add(Named(refusal.kind));
      lines_.Add(alone);
      break;
    case Refusal::kDataUnclear:
      lines_.Add("bit order unclear from the data (").Add(Unclear(refusal.value)).Add(")");
      lines_.Add(kPage);
      break;
    case Refusal::kFillOrderUnder:
      lines_.Add("FillOrder overlaps ").Add(Named(refusal.kind)).Add(kPage);
      break;
    case Refusal::kNone:  // never said: the strips passed
    case Refusal::kFull:
      lines_.Add("too many strips to check").Add(alone);
      break;
  }
  Send();
}

void PageLines::SayAlready() {
  lines_.Add("FillOrder already ").AddNumber(fillOrder_);
  Send();
}

void PageLines::SayWouldMirror(std::int64_t target) {
  lines_.Add("would mirror and set FillOrder ").AddNumber(target);
  Send();
}

void PageLines::SaySetFillOrder(std::int64_t target) {
  // The same words in a run and a dry run, only the verb telling whether the entry is set or would
  // be.
  lines_.Add(dryRun_ ? "would set FillOrder " : "Setting FillOrder ").AddNumber(target);
  lines_.Add(", the data being in that order");
  Send();
}

void PageLines::SayMirrored() {
  // With strip arrays the count and first offset are shown; a single strip gives its offset alone.
  if (strips_ > 0)
    lines_.Add("Reverting FillOrder in ").AddNumber(strips_).Add(" strips from offset ");
  else
    lines_.Add("Reverting FillOrder at offset ");
  lines_.AddNumber(stripOffsets_);
  Send();
}

void PageLines::SayDirectoryCut() {
  // Goes out through SayWarning on its own, not as the second line, and leaves lines_ as it is.
  reporter_->SayWarning(name_, page_.view(), "directory runs past the end of the file");
}

void PageLines::SayPageNumberKept(RegionKind kind) {
  LineText warning;
  // A LineText of its own, so the page's lines_ and secondAt_ stay untouched.
  warning.Add("PageNumber overlaps ").Add(Named(kind)).Add(" - PageNumber left as it is");
  reporter_->SayWarning(name_, page_.view(), warning.view());
}

// Static: it belongs to no page, only to the reporter it is given.
void PageLines::SayDataSummary(Reporter* reporter, std::uint32_t checked, std::uint32_t disagree,
                               std::uint32_t unclear) {
  LineText line;
  line.AddNumber(checked).Add(" pages checked by their data - FillOrder disagrees on ");
  line.AddNumber(disagree).Add(", unclear on ").AddNumber(unclear);
  reporter->Say(line.view());
}
