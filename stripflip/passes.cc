#include "stripflip/passes.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/signals.h"
#include "stripflip/chain.h"
#include "stripflip/directory.h"
#include "stripflip/memory.h"
#include "stripflip/numbering.h"
#include "stripflip/page.h"
#include "stripflip/pagelines.h"
#include "stripflip/regions.h"
#include "stripflip/survey.h"
#include "stripflip/window.h"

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
// directory of 65535 entries, the strip arrays' windows, the piece buffer
// and the window, some 3 MiB taken at once, before the first page, and
// touched only as far as the file needs.
struct LargeParts {
  LargeParts(TiffFile* file, const RegionMap* held) : conversion(file, held) {}
  Chain chain;
  Directory directory;
  PageSurvey survey;
  PageConversion conversion;
  Window window;
};

// How many pages' data a dry run read, and what it found there.
struct DataCounts {
  std::uint32_t checked = 0;
  std::uint32_t disagree = 0;  // with the page's FillOrder
  std::uint32_t unclear = 0;
};

// Does with a page the survey cleared what the mode asks, `data` the order
// its data was found in where it was read; says so first. In `window`
// where it is given, else by writes of its own. False when the file failed.
bool ActOn(const Page& page, const DataOrder& data, LargeParts* parts, PassMode mode,
           Window* window, PageLines* lines, bool* warned) {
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
      if (mode.dryRun) return true;
      if (window == nullptr) return parts->conversion.SetFillOrder(page, target);
      parts->conversion.SetFillOrderIn(window, page, target);
      return true;
    case PageAction::kMirror:
      break;
  }
  if (mode.dryRun) {
    lines->SayWouldMirror(target);
    return true;
  }
  lines->SayMirrored();
  const std::span<const Piece> strips =
      parts->survey.pieces().Span(page.firstPiece, page.pieceCount);
  if (window == nullptr) {
    // A page too large for a window may take a while: its lines go first.
    lines->Flush();
    return parts->conversion.Convert(page, strips, target);
  }
  parts->conversion.ConvertIn(window, page, strips, target);
  return true;
}

// Says page `index`'s lines and does with it what the mode asks: converts
// it where the survey cleared it and numbers it, in `window` where it is
// given, else by reads and writes of its own; in a dry run, says what
// would become of it. A dry run, and a run that goes by the data, read a
// cleared page's data first. *warned tells of a page left alone or a
// directory cut. False when the file failed.
bool OnePage(const PageTable& pages, std::uint32_t index, LargeParts* parts, TiffFile* file,
             PassMode mode, Window* window, PageLines* lines, bool* warned, DataCounts* counts) {
  const Page& page = pages[index];
  const auto total = static_cast<std::uint16_t>(pages.size());
  const PageNumberFound number = PageNumberOf(page, static_cast<std::uint16_t>(index), total);
  lines->Begin(index, number);
  const bool cleared = page.refusal.reason == Refusal::kNone;
  DataOrder data;
  if (cleared && (mode.dryRun || mode.byData)) {
    if (window != nullptr)
      data = PageConversion::CheckDataIn(window, page);
    else if (!parts->conversion.CheckData(page, &data))
      return false;
    lines->Data(data);
    ++counts->checked;
    if (data.fillOrder == 0)
      ++counts->unclear;
    else if (data.fillOrder != page.fillOrder.value)
      ++counts->disagree;
  }
  lines->First(page.ShownFillOrder(), page.firstStrip, page.stripBytes, page.strips);
  if (!cleared) {
    lines->SayLeftAlone(page.refusal);
    *warned = true;
  } else if (!ActOn(page, data, parts, mode, window, lines, warned)) {
    return false;
  }
  if (page.directoryCut) {
    lines->SayDirectoryCut();
    *warned = true;
  }
  if (number.kept) {
    lines->SayPageNumberKept(page.pageNumberUnderKind);
    *warned = true;
  }
  if (mode.dryRun) return true;
  if (window == nullptr) return NumberPage(file, page, number);
  NumberPageIn(window, file->order(), page, number);
  return true;
}

// Widens `window` to take what of `page` a run may change: its strips and
// FillOrder entry where the survey cleared it and the mode may mirror it,
// its PageNumber entry where that holds other values. False, the window
// as it was, when it would then span more than it can.
bool TakePage(const Page& page, const Pieces& pieces, PassMode mode, const PageNumberFound& number,
              Window* window) {
  std::uint64_t begin = UINT64_MAX;
  std::uint64_t end = 0;
  auto add = [&](std::uint64_t from, std::uint64_t to) {
    begin = std::min(begin, from);
    end = std::max(end, to);
  };
  if (page.refusal.reason == Refusal::kNone && (mode.byData || !AlreadyThere(mode, page))) {
    add(page.fillOrderAt, page.fillOrderAt + kEntrySize);
    if (page.pieceCount > 0)
      add(pieces[page.firstPiece].begin, pieces[page.firstPiece + page.pieceCount - 1].end);
  }
  if (number.stale) add(page.pageNumberAt, page.pageNumberAt + kEntrySize);
  return begin >= end || window->Take(begin, end);
}

// When the console lines gathered are due out: a window of pages takes
// well under a millisecond, and a write of their lines each time would
// cost a call for every two or three pages, so they go at least every
// kEveryMs, or when a batch is full, for a user watching to see progress.
class Progress {
 public:
  static constexpr std::uint64_t kEveryMs = 100;
  Progress() { sys::MonotonicMs(&last_); }
  // True once kEveryMs have gone by since the last time it said so, or
  // when the clock cannot be read.
  bool Due() {
    std::uint64_t now = 0;
    if (sys::MonotonicMs(&now) != 0 || now - last_ >= kEveryMs) {
      last_ = now;
      return true;
    }
    return false;
  }

 private:
  std::uint64_t last_ = 0;
};

// The pass along the pages: each page's lines, and each page converted
// and numbered, or in a dry run said what would become of it. The pages
// go in runs that a window spans, each read in one call, changed in memory
// and written back in one; a page that spans more goes alone, by its own
// reads and writes, and a dry run goes a page at a time, its lines out
// after each page. A stop that a signal asked for is honoured between two
// such runs, so that each page is converted and numbered whole or not at
// all.
PassesEnd PagePass(const PageTable& pages, LargeParts* parts, TiffFile* file, PassMode mode,
                   Reporter* reporter, bool* warned, DataCounts* counts) {
  PageLines lines(reporter, file->name(), mode.dryRun);
  const std::string_view done = mode.dryRun ? " pages looked at" : " pages converted and numbered";
  const auto total = static_cast<std::uint16_t>(pages.size());
  Window* window = &parts->window;
  const Pieces& pieces = parts->survey.pieces();
  Progress progress;
  for (std::uint32_t i = 0; i < pages.size();) {
    if (StopAsked(reporter, file->name(), i, done)) return PassesEnd::kStopped;
    std::uint32_t next = i;
    window->Clear();
    if (!mode.dryRun) {
      while (next < pages.size() &&
             TakePage(pages[next], pieces, mode,
                      PageNumberOf(pages[next], static_cast<std::uint16_t>(next), total), window))
        ++next;
    }
    if (next == i) {  // a dry run, or a page larger than a window
      if (!OnePage(pages, i, parts, file, mode, nullptr, &lines, warned, counts))
        return PassesEnd::kFailed;
      ++i;
    } else {
      if (!window->Load(file)) return PassesEnd::kFailed;
      for (; i < next; ++i)
        if (!OnePage(pages, i, parts, file, mode, window, &lines, warned, counts))
          return PassesEnd::kFailed;
      if (!window->Store(file)) return PassesEnd::kFailed;
    }
    if (mode.dryRun || progress.Due()) reporter->Flush();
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
  const PassesEnd pass = PagePass(pages, parts.get(), file, mode, reporter, &warned, &counts);
  if (pass != PassesEnd::kDone) return pass;
  parts->chain.SayEnd(reporter, file->name());
  if (mode.dryRun && counts.checked > 0)
    PageLines::SayDataSummary(reporter, counts.checked, counts.disagree, counts.unclear);

  LineText count;
  count.AddNumber(pages.size());
  // The line a run has always ended with, though each page is numbered
  // in the pass along them now.
  reporter->Say(count
                    .Add(mode.dryRun ? " pages - nothing changed (dry run)"
                                     : " pages - setting PageNumber tags")
                    .view());
  return warned ? PassesEnd::kWarned : PassesEnd::kDone;
}
