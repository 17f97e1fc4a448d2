#include "stripflip/conversion.h"

#include <algorithm>

#include "stripflip/mirror.h"

namespace {

// A single value: a SHORT lies in the first two bytes of the field, any
// other type is taken as the whole field. Offsets and lengths are
// unsigned: a file may reach 4 GiB.
std::uint32_t SingleValue(const DirEntry& e) {
  const std::uint32_t field = static_cast<std::uint32_t>(e.value);
  return e.type == kTypeShort ? field & 0xFFFF : field;
}

}  // namespace

bool PageConversion::Convert(Directory* directory, PageLines* lines) {
  fillOrder_ = 0;
  pageStrips_.Clear();
  DirEntry offsets{};
  DirEntry counts{};
  // All four bytes count: 01 00 01 00 is no FillOrder of 1. A later entry
  // with the same tag replaces the value of an earlier one.
  for (std::uint32_t i = 0; i < directory->entriesWhole; ++i) {
    const std::uint16_t tag = directory->Tag(file_->order(), i);
    if (tag == kTagStripOffsets)
      offsets = directory->Entry(file_->order(), i);
    else if (tag == kTagStripByteCounts)
      counts = directory->Entry(file_->order(), i);
    else if (tag == kTagFillOrder)
      fillOrder_ = directory->Entry(file_->order(), i).value;
  }
  const bool arrays = offsets.count > 1 || counts.count > 1;
  const Strips strips =
      arrays ? ConvertStripArrays(offsets, counts, lines) : ConvertStrip(offsets, counts, lines);
  if (strips == Strips::kFailed ||
      (strips == Strips::kPassed && !mode_.dryRun && !SwitchFillOrders(directory)))
    return false;
  if (directory->entriesWhole < directory->entryCount) lines->SayDirectoryCut();
  return true;
}

// One strip whose offset and length stand in the value fields.
PageConversion::Strips PageConversion::ConvertStrip(const DirEntry& offsets, const DirEntry& counts,
                                                    PageLines* lines) {
  const std::uint32_t pos = SingleValue(offsets);
  const std::uint32_t count = SingleValue(counts);
  lines->First(fillOrder_, pos, count, 0);
  if (!FillOrderUsable()) return LeftAlone({Refusal::kFillOrder}, lines);
  if (count < 1) return Empty(lines);
  if (pos < 1) return LeftAlone({Refusal::kStripAtZero}, lines);
  return MirrorCheckedStrips(CheckStrip(pos, count), lines);
}

// Several strips, their offsets and lengths in two arrays of equal count.
PageConversion::Strips PageConversion::ConvertStripArrays(const DirEntry& offsets,
                                                          const DirEntry& counts,
                                                          PageLines* lines) {
  if (!offsetArray_.Describe(offsets) || !countArray_.Describe(counts) ||
      offsetArray_.count != countArray_.count) {
    lines->First(fillOrder_, static_cast<std::uint32_t>(offsets.value),
                 static_cast<std::uint32_t>(counts.value), 0);
    return LeftAlone({FillOrderUsable() ? Refusal::kUnmatched : Refusal::kFillOrder}, lines);
  }
  // The first line shows the first offset and the sum of the lengths, as
  // far as the arrays can be read; the same reading checks each strip.
  const Refusal arrays = HoldArrays(offsetArray_, countArray_);
  std::int64_t first = 0, length = 0;
  Refusal refusal;
  if (arrays.reason == Refusal::kNone &&
      !ReadStripArrays(FillOrderUsable(), &first, &length, &refusal))
    return Strips::kFailed;
  lines->First(fillOrder_, first, length, offsets.count);
  if (!FillOrderUsable()) return LeftAlone({Refusal::kFillOrder}, lines);
  if (arrays.reason != Refusal::kNone) return LeftAlone(arrays, lines);
  if (length < 1) return Empty(lines);  // as for one empty strip
  return MirrorCheckedStrips(refusal, lines);
}

// Holds the page's strip arrays where they lie inside the file and
// overlap nothing held nor each other; says why not otherwise. They are
// read only once held: then no strip mirrored, before or after, can
// change them between two runs.
Refusal PageConversion::HoldArrays(const StripArray& offsets, const StripArray& counts) {
  if (!offsets.Inside(file_->size()) || !counts.Inside(file_->size()))
    return {Refusal::kArraysOutside};
  Refusal refusal{Refusal::kArraysOverlap, RegionKind::kStripArray};
  if (held_->Overlaps(offsets.at(), offsets.end(), &refusal.kind) ||
      held_->Overlaps(counts.at(), counts.end(), &refusal.kind) ||
      (offsets.at() < offsets.end() && counts.at() < counts.end() && offsets.end() > counts.at() &&
       counts.end() > offsets.at()))
    return refusal;
  held_->Hold(offsets.at(), offsets.end(), RegionKind::kStripArray);
  held_->Hold(counts.at(), counts.end(), RegionKind::kStripArray);
  return {};
}

// Reads the values of the page's arrays, held: the first offset, the sum
// of the lengths, and, when `check`, each strip checked up to the first
// refused. False when the file failed or came short.
bool PageConversion::ReadStripArrays(bool check, std::int64_t* first, std::int64_t* length,
                                     Refusal* refusal) {
  std::uint32_t pos = 0, count = 0;
  for (std::uint32_t i = 0; i < countArray_.count; ++i) {
    if (!offsetArray_.Value(file_, i, &pos) || !countArray_.Value(file_, i, &count)) return false;
    if (i == 0) *first = pos;
    *length += count;
    if (check && refusal->reason == Refusal::kNone) *refusal = CheckStrip(pos, count);
  }
  return true;
}

// Whether the strip at `pos` can be mirrored with the page's others: it
// lies inside the file and overlaps nothing held, nor a strip of the page
// before it. Held for the page when it can.
Refusal PageConversion::CheckStrip(std::uint64_t pos, std::uint64_t count) {
  Refusal refusal;
  if (count == 0) return refusal;  // nothing to mirror
  const std::uint64_t end = pos + count;
  if (pos >= file_->size())
    refusal.reason = Refusal::kOutside;
  else if (end > file_->size())
    refusal.reason = Refusal::kPastEnd;
  else if (held_->Overlaps(pos, end, &refusal.kind) ||
           pageStrips_.Overlaps(pos, end, &refusal.kind))
    refusal.reason = Refusal::kOverlaps;
  else if (!pageStrips_.Hold(pos, end, RegionKind::kStrip))
    refusal.reason = Refusal::kFull;
  return refusal;
}

// The page's strips once each is checked, `refusal` telling of the first
// refused: left alone, or held by the run, which they must fit beside,
// and mirrored unless the page stays as it is.
PageConversion::Strips PageConversion::MirrorCheckedStrips(Refusal refusal, PageLines* lines) {
  if (refusal.reason == Refusal::kNone && !held_->CanTake(pageStrips_))
    refusal.reason = Refusal::kFull;
  if (refusal.reason != Refusal::kNone) return LeftAlone(refusal, lines);
  if (AlreadyThere()) {
    lines->SayAlready();  // its other FillOrder entries may disagree
  } else if (mode_.dryRun) {
    lines->SayWouldMirror(Target());
  } else {
    lines->SayMirrored();
    // The strips as pageStrips_ holds them, in file order and joined where
    // they meet, not as the arrays list them: the arrays are not read again.
    if (!MirrorPageStrips()) return Strips::kFailed;
  }
  held_->Take(&pageStrips_);
  return Strips::kPassed;
}

// Mirrors the page's strips, which pageStrips_ holds in file order, a
// piece at a time: from the first byte not yet mirrored, the strips that
// follow within kWindowGap with nothing held between them, as far as the
// buffer reaches. Each piece is read whole, the bytes of its strips
// mirrored, and written back from its first strip byte to its last, the
// bytes between strips as they were read. Nothing the run holds lies in
// such a gap, and what lies there that a later page may change (its
// strips, its arrays) is written back before that page is begun. False
// when the file failed or came short.
bool PageConversion::MirrorPageStrips() {
  RegionMap::Walk strip(pageStrips_);
  if (strip.done()) return true;
  std::uint64_t from = strip->begin;
  for (;;) {
    const std::uint64_t limit = from + kPieceSize;
    RegionMap::Walk last = strip;
    std::uint64_t end = std::min(last->end, limit);
    RegionKind between;
    for (RegionMap::Walk next = last; end == last->end;) {
      next.Next();
      if (next.done() || next->begin >= limit || next->begin - end > kWindowGap ||
          held_->Overlaps(end, next->begin, &between))
        break;
      last = next;
      end = std::min(last->end, limit);
    }
    const std::size_t size = end - from;
    std::size_t got = 0;
    if (!file_->Read(from, piece_, size, &got)) return false;
    if (got < size) return file_->Resized();
    for (RegionMap::Walk w = strip;; w.Next()) {
      const std::uint64_t begin = std::max(w->begin, from);
      MirrorBytes(piece_ + (begin - from), std::min(w->end, end) - begin);
      if (w == last) break;
    }
    if (!file_->Write(from, piece_, size)) return false;
    strip = last;
    if (end < strip->end) {  // the strip goes on in the next piece
      from = end;
      continue;
    }
    strip.Next();
    if (strip.done()) return true;
    from = strip->begin;
  }
}

// Switches every FillOrder entry of 1 or 2, or sets it to the FillOrder
// asked for, and writes back those that change: the page is read by its
// last entry, and an earlier one of the other value must neither make a
// second run with the same FillOrder convert it again nor stay behind
// when it is converted back.
bool PageConversion::SwitchFillOrders(Directory* directory) {
  for (std::uint32_t i = 0; i < directory->entriesWhole; ++i) {
    if (directory->Tag(file_->order(), i) != kTagFillOrder) continue;
    DirEntry e = directory->Entry(file_->order(), i);
    if (e.value != 1 && e.value != 2) continue;
    const std::int32_t value =
        mode_.fillOrder != 0 ? static_cast<std::int32_t>(mode_.fillOrder) : 3 - e.value;
    if (value == e.value) continue;
    e.value = value;
    if (!directory->WriteEntry(file_, i, e)) return false;
  }
  return true;
}

PageConversion::Strips PageConversion::LeftAlone(const Refusal& refusal, PageLines* lines) {
  pageStrips_.Clear();
  lines->SayLeftAlone(refusal);
  return Strips::kLeftAlone;
}

// A page whose strips hold no bytes: no bit order to disagree with, so
// FillOrder switches as for strips mirrored, as it always has.
PageConversion::Strips PageConversion::Empty(PageLines* lines) {
  lines->SayEmpty(AlreadyThere() ? 0 : Target());
  return Strips::kPassed;
}
