#include "stripflip/passes.h"

#include <cstdint>
#include <string_view>

#include "platform/signals.h"
#include "stripflip/chain.h"
#include "stripflip/directory.h"
#include "stripflip/memory.h"
#include "stripflip/numbering.h"
#include "stripflip/page.h"
#include "stripflip/pagelines.h"
#include "stripflip/regions.h"
#include "stripflip/survey.h"

namespace {

// A stop that a signal asked for, honoured between two pages; the warning
// says how far the run got: `done` pages, and what was done to them.
bool StopAsked(Reporter* reporter, std::string_view name, std::uint32_t done,
               std::string_view what) {
  if (sys::StopSignal() == 0) return false;
  LineText text;
  text.Add("stopped by a signal after ").AddNumber(done).Add(what);
  reporter->SayWarning(name, text.view());
  return true;
}

// The large parts of a run over one file: the visited offsets, a
// directory of 65535 entries, the strip arrays' windows and the piece
// buffer, some 2 MiB taken at once, before the first page, and touched
// only as far as the file needs.
struct LargeParts {
  LargeParts(TiffFile* file, const RegionMap* held) : conversion(file, held) {}
  Chain chain;
  Directory directory;
  PageSurvey survey;
  PageConversion conversion;
};

// How many pages' data a dry run read, and what it found there.
struct DataCounts {
  std::uint32_t checked = 0;
  std::uint32_t disagree = 0;  // with the page's FillOrder
  std::uint32_t unclear = 0;
};

// Does with a page the survey cleared what the mode asks, `data` the order
// its data was found in where it was read; says so first. False when the
// file failed.
bool ActOn(const Page& page, const DataOrder& data, LargeParts* parts, PassMode mode,
           PageLines* lines, bool* warned) {
  const std::uint32_t target = TargetOf(mode, page);
  switch (ActionOf(mode, page, data)) {
    case PageAction::kUnclear:
      lines->SayLeftAlone({Refusal::kDataUnclear, RegionKind::kHeader, data.reason});
      *warned = true;
      return true;
    case PageAction::kAlready:
      lines->SayAlready();
      return true;
    case PageAction::kSetFillOrder:
      lines->SaySetFillOrder(target);
      return mode.dryRun || parts->conversion.SetFillOrder(page, target);
    case PageAction::kMirror:
      break;
  }
  if (mode.dryRun) {
    lines->SayWouldMirror(target);
    return true;
  }
  lines->SayMirrored();
  return parts->conversion.Convert(
      page, parts->survey.pieces().Span(page.firstPiece, page.pieceCount), target);
}

// The first pass: each page's lines, and each page the survey cleared
// converted whole before the next, or in a dry run said what would
// become of it. A dry run, and a run that goes by the data, read each such
// page's data first. *warned tells of a page left alone or a directory
// cut.
PassesEnd FirstPass(const PageTable& pages, LargeParts* parts, TiffFile* file, PassMode mode,
                    Reporter* reporter, bool* warned, DataCounts* counts) {
  PageLines lines(reporter, file->name(), mode.dryRun);
  const std::string_view converted =
      mode.dryRun ? " pages looked at" : " pages converted - PageNumber tags not set";
  const auto total = static_cast<std::uint16_t>(pages.size());
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    if (StopAsked(reporter, file->name(), i, converted)) return PassesEnd::kStopped;
    const Page& page = pages[i];
    const PageNumberFound number = PageNumberOf(page, static_cast<std::uint16_t>(i), total);
    lines.Begin(number);
    const bool cleared = page.refusal.reason == Refusal::kNone;
    DataOrder data;
    if (cleared && (mode.dryRun || mode.byData)) {
      if (!parts->conversion.CheckData(page, &data)) return PassesEnd::kFailed;
      lines.Data(data);
      ++counts->checked;
      if (data.fillOrder == 0)
        ++counts->unclear;
      else if (data.fillOrder != page.fillOrder.value)
        ++counts->disagree;
    }
    lines.First(page.ShownFillOrder(), page.firstStrip, page.stripBytes, page.strips);
    if (!cleared) {
      lines.SayLeftAlone(page.refusal);
      *warned = true;
    } else if (!ActOn(page, data, parts, mode, &lines, warned)) {
      return PassesEnd::kFailed;
    }
    if (page.directoryCut) {
      lines.SayDirectoryCut();
      *warned = true;
    }
    if (number.kept) {
      lines.SayPageNumberKept(page.pageNumberUnderKind);
      *warned = true;
    }
  }
  return PassesEnd::kDone;
}

// The second pass: every page's PageNumber.
PassesEnd SecondPass(const PageTable& pages, TiffFile* file, Reporter* reporter) {
  const auto total = static_cast<std::uint16_t>(pages.size());
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    if (StopAsked(reporter, file->name(), i, " pages numbered - the other PageNumber tags not set"))
      return PassesEnd::kStopped;
    if (!NumberPage(file, pages[i], static_cast<std::uint16_t>(i), total))
      return PassesEnd::kFailed;
  }
  return PassesEnd::kDone;
}

}  // namespace

PassesEnd ConvertPages(TiffFile* file, PassMode mode, Reporter* reporter) {
  // The header, every directory, the strip arrays and the strips of the
  // pages converted: all the pieces the survey may keep, and more.
  RegionMap held(RegionMap::kCapacity + 4 * kMaxDirectories);
  const Owned<LargeParts> parts = MakeOwned<LargeParts>(file, &held);
  PageTable pages;
  if (!parts->chain.Survey(file, &held, &parts->directory, &pages) ||
      !parts->survey.Survey(file, &held, &pages))
    return PassesEnd::kFailed;

  bool warned = parts->chain.Cut();
  DataCounts counts;
  const PassesEnd first = FirstPass(pages, parts.get(), file, mode, reporter, &warned, &counts);
  if (first != PassesEnd::kDone) return first;
  parts->chain.SayEnd(reporter, file->name());
  if (mode.dryRun && counts.checked > 0)
    PageLines::SayDataSummary(reporter, counts.checked, counts.disagree, counts.unclear);

  LineText count;
  count.AddNumber(pages.size());
  if (mode.dryRun) {
    reporter->Say(count.Add(" pages - nothing changed (dry run)").view());
  } else {
    reporter->Say(count.Add(" pages - setting PageNumber tags").view());
    const PassesEnd second = SecondPass(pages, file, reporter);
    if (second != PassesEnd::kDone) return second;
  }
  return warned ? PassesEnd::kWarned : PassesEnd::kDone;
}
