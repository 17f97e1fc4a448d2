// The console lines of a page: the first with the values the first pass
// found (its FillOrder, where its strips begin and how long they are
// together; in a dry run, its PageNumber as read), the second with what
// became of the page or why it was left alone. The two go out together,
// in one write, once the second is known; a dry run's one line likewise.
// A warning in place of the second line goes to standard error too,
// naming the file.
#ifndef STRIPFLIP_PAGELINES_H
#define STRIPFLIP_PAGELINES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/report.h"
#include "stripflip/fillorder.h"
#include "stripflip/numbering.h"
#include "stripflip/page.h"

class PageLines {
 public:
  PageLines(Reporter* reporter, std::string_view name, bool dryRun)
      : reporter_(reporter), name_(name), dryRun_(dryRun) {}
  PageLines(const PageLines&) = delete;
  PageLines& operator=(const PageLines&) = delete;

  // Begins the page at `index` in the chain, from 0, whose PageNumber
  // entries are as `pageNumber` says.
  void Begin(std::uint32_t index, const PageNumberFound& pageNumber) {
    page_.Clear();
    page_.Add("page ").AddNumber(std::int64_t{index} + 1);
    pageNumber_ = pageNumber;
    data_ = nullptr;
  }
  // The order its data was found in, which a dry run's line shows beside
  // its FillOrder; the page's data was not read where this is not called.
  void Data(const DataOrder& data) { data_ = &data; }

  // The first line: the page's FillOrder, the offset of its first strip,
  // the length of its strips together, and their count where the page has
  // strip arrays (0 where the strip stands in the value fields).
  void First(std::int64_t fillOrder, std::int64_t stripOffsets, std::int64_t stripByteCounts,
             std::int64_t strips);

  // Each call below says the second line and sends the page's lines.

  // Why the page is left alone, as a warning.
  void SayLeftAlone(const Refusal& refusal);
  // Already at the FillOrder asked for.
  void SayAlready();
  // In a dry run, in place of SayMirrored.
  void SayWouldMirror(std::int64_t target);
  // FillOrder is set to `target`, its data being in that order already;
  // in a dry run, that it would be.
  void SaySetFillOrder(std::int64_t target);
  // The strips are mirrored and FillOrder switched.
  void SayMirrored();

  // Writes the lines said so far, where the console gathers them.
  void Flush() { reporter_->Flush(); }

  // A warning on a line of its own after the page's lines: its directory
  // is cut short by the end of the file.
  void SayDirectoryCut();
  // A warning on a line of its own after the page's lines: its PageNumber
  // entry holds other values than the page's, but lies under `kind`, a
  // strip or strip array, whose bits it would change: it stays.
  void SayPageNumberKept(RegionKind kind);

  // After a dry run's pages: how many pages' data was read, on how many it
  // disagrees with FillOrder and on how many it does not tell its order.
  static void SayDataSummary(Reporter* reporter, std::uint32_t checked, std::uint32_t disagree,
                             std::uint32_t unclear);

 private:
  void Send();

  Reporter* reporter_;
  std::string_view name_;
  const bool dryRun_;
  LineText page_;  // "page N", as standard error names the page, from 1
  PageNumberFound pageNumber_;
  const DataOrder* data_ = nullptr;
  // The values the first line shows that the second may show again.
  std::int64_t fillOrder_ = 0;
  std::int64_t stripOffsets_ = 0;
  std::int64_t strips_ = 0;
  LineText lines_;
  std::size_t secondAt_ = 0;  // where the second line begins in lines_
};

#endif
