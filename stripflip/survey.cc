#include "stripflip/survey.h"

#include <algorithm>

namespace {

// A single value: a SHORT lies in the first two bytes of the field, a
// LONG fills it. Offsets and lengths are unsigned: a file may reach 4 GiB.
std::uint32_t SingleValue(const DirEntry& e) {
  return e.type == kTypeShort ? e.value & 0xFFFF : e.value;
}

// Strip offsets and lengths come as SHORTs or LONGs, as libtiff reads
// them in a TIFF file; an entry that is absent reads as 0.
bool Usable(const DirEntry& e) { return e.tag == 0 || e.type == kTypeShort || e.type == kTypeLong; }

// The first reason found is the one said.
void Refuse(Page* page, const Refusal& refusal) {
  if (page->refusal.reason == Refusal::kNone) page->refusal = refusal;
}

// What a page's piece, of kind `own`, overlapping another page's piece
// of kind `other`, makes of the page.
Refusal Overlapping(RegionKind own, RegionKind other) {
  return {own == RegionKind::kStrip ? Refusal::kOverlaps : Refusal::kArraysOverlap, other};
}

}  // namespace

bool PageSurvey::Survey(TiffFile* file, RegionMap* held, PageTable* pages) {
  file_ = file;
  held_ = held;
  pieces_.Clear();
  overflow_ = false;
  for (std::uint32_t i = 0; i < pages->size(); ++i) {
    Page* page = &(*pages)[i];
    pageStrips_.Clear();
    if (page->offsets.count > 1 || page->counts.count > 1) {
      if (!SurveyArrays(i, page)) return false;
    } else {
      const std::uint32_t pos = SingleValue(page->offsets), count = SingleValue(page->counts);
      page->firstStrip = pos;
      page->firstLength = count;
      page->stripBytes = count;
      if (!Usable(page->offsets) || !Usable(page->counts))
        Refuse(page, {Refusal::kUnmatched});
      else if (count < 1)
        Refuse(page, {Refusal::kNoLength});
      else if (pos < 1)
        Refuse(page, {Refusal::kStripAtZero});
      SurveyStrip(page, pos, count);
    }
    KeepStrips(i, page);
  }
  LeaveOverlapsAlone(pages);
  return true;
}

// A page of several strips, their offsets and lengths in two arrays of
// equal count. The arrays are held where they lie apart from what is held
// and from each other, and read wherever they lie in the file, so that
// the strips of a page left alone are known as well as those of a page
// converted: the one keeps their bits against the other. Nothing the run
// writes can change an array between two runs: no strip converted
// overlaps one, and a FillOrder or PageNumber entry under one is not
// written.
bool PageSurvey::SurveyArrays(std::uint32_t index, Page* page) {
  const bool offsets = offsetArray_.Describe(page->offsets);
  const bool counts = countArray_.Describe(page->counts);
  if (offsets) AddArrayPiece(index, offsetArray_);
  if (counts) AddArrayPiece(index, countArray_);
  const bool matched = offsets && counts && offsetArray_.count == countArray_.count;
  if (matched)
    page->strips = offsetArray_.count;
  else
    Refuse(page, {Refusal::kUnmatched});
  const std::uint64_t size = file_->size();
  if (!offsets || !counts || !offsetArray_.Inside(size) || !countArray_.Inside(size)) {
    Refuse(page, {Refusal::kArraysOutside});
    ShowUnmatched(page);
    return true;
  }
  const StripArray& o = offsetArray_;
  const StripArray& c = countArray_;
  Refusal refusal{Refusal::kArraysOverlap, RegionKind::kStripArray};
  const bool overlap =
      held_->Overlaps(o.at(), o.end(), &refusal.kind) ||
      held_->Overlaps(c.at(), c.end(), &refusal.kind) ||
      (o.at() < o.end() && c.at() < c.end() && o.end() > c.at() && c.end() > o.at());
  if (overlap) {
    Refuse(page, refusal);
  } else {
    held_->Hold(o.at(), o.end(), RegionKind::kStripArray);
    held_->Hold(c.at(), c.end(), RegionKind::kStripArray);
  }
  if (!ReadArrays(page, std::min(o.count, c.count))) return false;
  // Arrays over another part of the file show no strips on the first
  // line: what they hold is read only so that those strips keep their bits.
  if (overlap) {
    page->firstStrip = page->firstLength = 0;
    page->stripBytes = 0;
  }
  ShowUnmatched(page);
  return true;
}

// The first line of a page whose arrays do not match shows their entries'
// value fields, as it always has.
void PageSurvey::ShowUnmatched(Page* page) {
  if (page->refusal.reason != Refusal::kUnmatched) return;
  page->firstStrip = page->offsets.value;
  page->firstLength = 0;
  page->stripBytes = page->counts.value;
  page->strips = 0;
}

// Reads the first `count` values of the page's arrays: the first strip,
// the sum of the lengths, and every strip, each checked. False when the
// file failed or came short.
bool PageSurvey::ReadArrays(Page* page, std::uint32_t count) {
  std::uint32_t pos = 0, length = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!offsetArray_.Value(file_, i, &pos) || !countArray_.Value(file_, i, &length)) return false;
    if (i == 0) {
      page->firstStrip = pos;
      page->firstLength = length;
    }
    page->stripBytes += length;
    SurveyStrip(page, pos, length);
  }
  return true;
}

// A strip of the page, as far as it lies in the file, joined to the
// page's others; refused when its length is not known, it does not lie
// whole in the file, or it overlaps the header, a directory, a strip array
// held or another strip of the page. Every strip goes in, refused or not:
// a page left alone must keep its bits against the others.
void PageSurvey::SurveyStrip(Page* page, std::uint64_t pos, std::uint64_t count) {
  const std::uint64_t size = file_->size();
  if (count == 0) {
    Refuse(page, {Refusal::kNoLength});
    return;
  }
  if (pos >= size) {
    Refuse(page, {Refusal::kOutside});
    return;
  }
  const std::uint64_t end = pos + count;
  Refusal refusal{Refusal::kOverlaps};
  if (end > size)
    Refuse(page, {Refusal::kPastEnd});
  else if (held_->Overlaps(pos, end, &refusal.kind))
    Refuse(page, refusal);
  bool overlapped = false;
  if (!pageStrips_.Join(pos, std::min(end, size), RegionKind::kStrip, &overlapped)) {
    overflow_ = true;
    Refuse(page, {Refusal::kFull});
  } else if (overlapped) {
    Refuse(page, {Refusal::kOverlaps, RegionKind::kStrip});
  }
}

// A strip array as far as it lies in the file, where it is not in the
// entry itself.
void PageSurvey::AddArrayPiece(std::uint32_t index, const StripArray& array) {
  if (array.inlined || array.at() >= file_->size()) return;
  if (!pieces_.Add(array.at(), std::min(array.end(), file_->size()), index,
                   RegionKind::kStripArray))
    overflow_ = true;
}

// The page's strips, joined, among the pieces; a tiled page's first line
// shows no strips.
void PageSurvey::KeepStrips(std::uint32_t index, Page* page) {
  page->firstPiece = pieces_.size();
  for (RegionMap::Walk w(pageStrips_); !w.done(); w.Next()) {
    if (!pieces_.Add(w->begin, w->end, index, RegionKind::kStrip)) {
      overflow_ = true;
      break;
    }
  }
  page->pieceCount = pieces_.size() - page->firstPiece;
  if (page->Tiled()) {
    page->firstStrip = page->firstLength = page->strips = 0;
    page->stripBytes = 0;
  }
}

// Every page whose pieces overlap another page's is left alone, and every
// page, when pieces were left out. So is a page whose FillOrder entry a
// piece lies over, and a PageNumber entry under one stays as it is: a
// strip that overlaps a directory keeps its bits too. The strips of the
// pages the run may convert are held, beside the header, the directories
// and the arrays.
void PageSurvey::LeaveOverlapsAlone(PageTable* pages) {
  pieces_.FindOverlaps([&](std::uint32_t i, std::uint32_t other) {
    Refuse(&(*pages)[pieces_[i].page], Overlapping(pieces_[i].kind, pieces_[other].kind));
  });
  for (std::uint32_t i = 0; i < pages->size(); ++i) {
    Page* page = &(*pages)[i];
    if (overflow_) Refuse(page, {Refusal::kFull});
    const std::uint32_t over =
        page->fillOrderAt == 0 ? Pieces::kNone
                               : pieces_.Covering(page->fillOrderAt + 8, page->fillOrderAt + 12);
    if (over != Pieces::kNone) Refuse(page, {Refusal::kFillOrderUnder, pieces_[over].kind});
    const std::uint32_t numberUnder =
        page->pageNumberAt == 0 ? Pieces::kNone
                                : pieces_.Covering(page->pageNumberAt + 8, page->pageNumberAt + 12);
    page->pageNumberUnder = numberUnder != Pieces::kNone;
    if (page->pageNumberUnder) page->pageNumberUnderKind = pieces_[numberUnder].kind;
    if (page->refusal.reason != Refusal::kNone) continue;
    for (const Piece& p : pieces_.Span(page->firstPiece, page->pieceCount)) {
      if (!held_->Hold(p.begin, p.end, RegionKind::kStrip)) {
        Refuse(page, {Refusal::kFull});
        break;
      }
    }
  }
}
