#include "stripflip/pass.h"

#include <algorithm>
#include <string_view>

#include "stripflip/memory.h"
#include "stripflip/mirror.h"

namespace {

// A single value: a SHORT lies in the first two bytes of the field, any
// other type is taken as the whole field. Offsets and lengths are
// unsigned: a file may reach 4 GiB.
std::uint32_t SingleValue(const DirEntry& e) {
  const std::uint32_t field = static_cast<std::uint32_t>(e.value);
  return e.type == kTypeShort ? field & 0xFFFF : field;
}

bool DescribeArray(const DirEntry& e, StripArray* a) {
  if (e.type == kTypeShort)
    a->width = 2;
  else if (e.type == kTypeLong)
    a->width = 4;
  else
    return false;
  if (e.count < 1) return false;
  a->count = static_cast<std::uint32_t>(e.count);
  a->inlined = static_cast<std::uint64_t>(a->count) * a->width <= 4;
  a->field = static_cast<std::uint32_t>(e.value);
  a->first = 0;
  a->held = 0;
  return true;
}

// The bytes an array takes up in the file: none when it is in the entry.
std::uint64_t ArrayBytesOf(const StripArray& a) {
  return a.inlined ? 0 : std::uint64_t{a.count} * a.width;
}

}  // namespace

// Value i of an array that lies inside the file.
bool Pass::ArrayValue(StripArray* a, std::uint32_t i, std::uint32_t* value) {
  if (a->inlined) {
    *value = a->width == 2 ? (a->field >> (16 * i)) & 0xFFFF : a->field;
    return true;
  }
  if (i < a->first || i >= a->first + a->held) {
    const std::uint32_t n = std::min<std::uint32_t>(a->count - i, sizeof a->window / a->width);
    std::size_t got = 0;
    if (!file_->Read(a->field + std::uint64_t{i} * a->width, a->window, n * a->width, &got))
      return false;
    if (got < n * a->width) return file_->Resized();
    a->first = i;
    a->held = n;
  }
  const std::uint8_t* p = a->window + (i - a->first) * a->width;
  *value = a->width == 2 ? Get16(order(), p) : Get32(order(), p);
  return true;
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
bool Pass::MirrorPageStrips() {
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

// Whether the strip at `pos` can be mirrored with the page's others: it
// lies inside the file and overlaps nothing held, nor a strip of the page
// before it. Held for the page when it can.
Refusal Pass::CheckStrip(std::uint64_t pos, std::uint64_t count) {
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

// Whether the page's strips, once all have passed, fit beside what the
// run holds; they are moved there once the page is done.
bool Pass::PageStripsFit(Refusal* refusal) {
  if (held_->CanTake(pageStrips_)) return true;
  refusal->reason = Refusal::kFull;
  return false;
}

// The FillOrder a page ends with once converted.
std::int64_t Pass::Target() const {
  return mode_.fillOrder != 0 ? mode_.fillOrder : 3 - fillOrder_;
}

// The test that comes first for every page.
bool Pass::FillOrderUsable() const { return fillOrder_ >= 1 && fillOrder_ <= 2; }

// A page whose strips hold no bytes: no bit order to disagree with, so
// FillOrder switches as for strips mirrored, as it always has.
void Pass::ConvertEmpty(bool* converted) {
  lines_.SayEmpty(AlreadyThere() ? 0 : Target());
  *converted = true;
}

// One strip whose offset and length stand in the value fields.
bool Pass::ConvertStrip(const DirEntry& offsets, const DirEntry& counts, bool* converted) {
  const std::uint32_t pos = SingleValue(offsets);
  const std::uint32_t count = SingleValue(counts);
  lines_.First(fillOrder_, pos, count, 0);
  if (!FillOrderUsable())
    lines_.SayLeftAlone({Refusal::kFillOrder});
  else if (count < 1)
    ConvertEmpty(converted);
  else if (pos < 1)
    lines_.SayLeftAlone({Refusal::kStripAtZero});
  else
    return MirrorCheckedStrips(CheckStrip(pos, count), converted);
  return true;
}

// Several strips, their offsets and lengths in two arrays of equal count.
bool Pass::ConvertStripArrays(const DirEntry& offsets, const DirEntry& counts, bool* converted) {
  StripArray* const offs = &offsetArray_;
  StripArray* const cnts = &countArray_;
  const bool usable =
      DescribeArray(offsets, offs) && DescribeArray(counts, cnts) && offs->count == cnts->count;
  if (!usable) {
    lines_.First(fillOrder_, static_cast<std::uint32_t>(offsets.value),
                 static_cast<std::uint32_t>(counts.value), 0);
    lines_.SayLeftAlone({FillOrderUsable() ? Refusal::kUnmatched : Refusal::kFillOrder});
    return true;
  }
  // The arrays are read only once held: then no strip mirrored, before or
  // after, can change them between two runs.
  const std::uint64_t offsAt = offs->field, offsEnd = offsAt + ArrayBytesOf(*offs);
  const std::uint64_t cntsAt = cnts->field, cntsEnd = cntsAt + ArrayBytesOf(*cnts);
  const bool inside =
      (offs->inlined || offsEnd <= file_->size()) && (cnts->inlined || cntsEnd <= file_->size());
  RegionKind overlapped = RegionKind::kStripArray;
  const bool apart =
      inside && !held_->Overlaps(offsAt, offsEnd, &overlapped) &&
      !held_->Overlaps(cntsAt, cntsEnd, &overlapped) &&
      (offsAt >= offsEnd || cntsAt >= cntsEnd || offsEnd <= cntsAt || cntsEnd <= offsAt);
  if (apart) {
    held_->Hold(offsAt, offsEnd, RegionKind::kStripArray);
    held_->Hold(cntsAt, cntsEnd, RegionKind::kStripArray);
  }
  const bool check = apart && FillOrderUsable();

  // The first line shows the first offset and the sum of the lengths;
  // the same reading checks each strip, up to the first refused.
  std::int64_t first = 0, length = 0;
  Refusal refusal;
  if (apart) {
    std::uint32_t pos = 0, count = 0;
    for (std::uint32_t i = 0; i < cnts->count; ++i) {
      if (!ArrayValue(offs, i, &pos) || !ArrayValue(cnts, i, &count)) return false;
      if (i == 0) first = pos;
      length += count;
      if (check && refusal.reason == Refusal::kNone) refusal = CheckStrip(pos, count);
    }
  }
  lines_.First(fillOrder_, first, length, offsets.count);
  if (!FillOrderUsable())
    lines_.SayLeftAlone({Refusal::kFillOrder});
  else if (!inside)
    lines_.SayLeftAlone({Refusal::kArraysOutside});
  else if (!apart)
    lines_.SayLeftAlone({Refusal::kArraysOverlap, overlapped});
  else if (length < 1)  // as for one empty strip
    ConvertEmpty(converted);
  else
    return MirrorCheckedStrips(refusal, converted);
  return true;
}

// The page's strips once each is checked, `refusal` telling of the first
// refused: left alone, or held by the run and mirrored unless the page
// stays as it is. False when the file failed.
bool Pass::MirrorCheckedStrips(Refusal refusal, bool* converted) {
  if (refusal.reason != Refusal::kNone || !PageStripsFit(&refusal)) {
    pageStrips_.Clear();
    lines_.SayLeftAlone(refusal);
    return true;
  }
  if (AlreadyThere()) {
    lines_.SayAlready();
  } else if (mode_.dryRun) {
    lines_.SayWouldMirror(Target());
  } else {
    lines_.SayMirrored();
    // The strips as pageStrips_ holds them, in file order and joined where
    // they meet, not as the arrays list them: the arrays are not read again.
    if (!MirrorPageStrips()) return false;
  }
  held_->Take(&pageStrips_);
  // A page already there has its FillOrder entries set all the same: its
  // other entries may disagree.
  *converted = AlreadyThere() || !mode_.dryRun;
  return true;
}

// Switches every FillOrder entry of 1 or 2, or sets it to the FillOrder
// asked for, and writes back those that change: the page is read by its
// last entry, and an earlier one of the other value must neither make a
// second run with the same FillOrder convert it again nor stay behind
// when it is converted back.
bool Pass::SwitchFillOrders() {
  for (std::uint32_t i = 0; i < directory_->entriesWhole; ++i) {
    DirEntry e = directory_->Entry(order(), i);
    if (e.tag != kTagFillOrder || (e.value != 1 && e.value != 2)) continue;
    const std::int32_t value =
        mode_.fillOrder != 0 ? static_cast<std::int32_t>(mode_.fillOrder) : 3 - e.value;
    if (value == e.value) continue;
    e.value = value;
    if (!directory_->WriteEntry(file_, i, e)) return false;
  }
  return true;
}

bool Pass::ConvertPage(std::uint64_t offset, const DirectoryHead* head, std::uint16_t index,
                       std::uint16_t total) {
  fillOrder_ = 0;
  pageStrips_.Clear();
  if (!directory_->Read(file_, offset, head)) return false;
  lines_.Begin(numbering_->Look(*directory_, offset, index, total));
  DirEntry offsets{};
  DirEntry counts{};
  // All four bytes count: 01 00 01 00 is no FillOrder of 1. A later entry
  // with the same tag replaces the value of an earlier one.
  for (std::uint32_t i = 0; i < directory_->entriesWhole; ++i) {
    const DirEntry e = directory_->Entry(order(), i);
    if (e.tag == kTagStripOffsets) offsets = e;
    if (e.tag == kTagStripByteCounts) counts = e;
    if (e.tag == kTagFillOrder) fillOrder_ = e.value;
  }
  const bool arrays = offsets.count > 1 || counts.count > 1;
  bool converted = false;
  if (!(arrays ? ConvertStripArrays(offsets, counts, &converted)
               : ConvertStrip(offsets, counts, &converted)) ||
      (converted && !mode_.dryRun && !SwitchFillOrders()))
    return false;
  if (directory_->entriesWhole < directory_->entryCount) lines_.SayDirectoryCut();
  return true;
}
