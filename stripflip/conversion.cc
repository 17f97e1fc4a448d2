#include "stripflip/conversion.h"

#include <algorithm>

#include "stripflip/mirror.h"

PageAction ActionOf(PassMode mode, const Page& page, const DataOrder& data) {
  if (!mode.byData) return AlreadyThere(mode, page) ? PageAction::kAlready : PageAction::kMirror;
  if (data.fillOrder == 0) return PageAction::kUnclear;
  if (data.fillOrder != mode.fillOrder) return PageAction::kMirror;
  return AlreadyThere(mode, page) ? PageAction::kAlready : PageAction::kSetFillOrder;
}

bool PageConversion::Convert(const Page& page, std::span<const Piece> strips,
                             std::uint32_t fillOrder) {
  return MirrorStrips(strips) && SetFillOrder(page, fillOrder);
}

bool PageConversion::CheckData(const Page& page, DataOrder* order) {
  const std::size_t size = std::min<std::size_t>(page.firstLength, kFillOrderCheckBytes);
  std::size_t got = 0;
  if (!file_->Read(page.firstStrip, piece_, size, &got)) return false;
  *order = DataFillOrder({piece_, got}, page.coding);
  return true;
}

void PageConversion::ConvertIn(Window* window, const Page& page, std::span<const Piece> strips,
                               std::uint32_t fillOrder) const {
  for (const Piece& strip : strips) MirrorBytes(window->At(strip.begin), strip.end - strip.begin);
  SetFillOrderIn(window, page, fillOrder);
}

void PageConversion::SetFillOrderIn(Window* window, const Page& page,
                                    std::uint32_t fillOrder) const {
  EncodeEntry(file_->order(), {kTagFillOrder, kTypeShort, 1, fillOrder},
              window->At(page.fillOrderAt));
}

DataOrder PageConversion::CheckDataIn(Window* window, const Page& page) {
  const std::size_t size = std::min<std::size_t>(page.firstLength, kFillOrderCheckBytes);
  return DataFillOrder({window->At(page.firstStrip), size}, page.coding);
}

bool PageConversion::SetFillOrder(const Page& page, std::uint32_t fillOrder) {
  std::uint8_t entry[kEntrySize];
  EncodeEntry(file_->order(), {kTagFillOrder, kTypeShort, 1, fillOrder}, entry);
  return file_->Write(page.fillOrderAt, entry, sizeof entry);
}

// Mirrors the page's strips a piece at a time: from the first byte not
// yet mirrored, the strips that follow within kWindowGap with nothing
// held between them, as far as the buffer reaches. Each piece is read
// whole, the bytes of its strips mirrored, and written back from its first
// strip byte to its last, the bytes between strips as they were read.
// Nothing the run holds lies in such a gap, and what lies there belongs
// to no page the run converts. False when the file failed or came short.
bool PageConversion::MirrorStrips(std::span<const Piece> strips) {
  if (strips.empty()) return true;
  std::size_t strip = 0;
  std::uint64_t from = strips[0].begin;
  for (;;) {
    const std::uint64_t limit = from + kPieceSize;
    std::size_t last = strip;
    std::uint64_t end = std::min(strips[last].end, limit);
    RegionKind between;
    while (end == strips[last].end) {
      const std::size_t next = last + 1;
      if (next == strips.size() || strips[next].begin >= limit ||
          strips[next].begin - end > kWindowGap ||
          held_->Overlaps(end, strips[next].begin, &between))
        break;
      last = next;
      end = std::min(strips[last].end, limit);
    }
    const std::size_t size = end - from;
    std::size_t got = 0;
    if (!file_->Read(from, piece_, size, &got)) return false;
    if (got < size) return file_->Resized();
    for (std::size_t s = strip; s <= last; ++s) {
      const std::uint64_t begin = std::max(strips[s].begin, from);
      MirrorBytes(piece_ + (begin - from), std::min(strips[s].end, end) - begin);
    }
    if (!file_->Write(from, piece_, size)) return false;
    strip = last;
    if (end < strips[strip].end) {  // the strip goes on in the next piece
      from = end;
      continue;
    }
    if (++strip == strips.size()) return true;
    from = strips[strip].begin;
  }
}
