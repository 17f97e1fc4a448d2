/*
 * Works out a page's PageNumber from its index and the page total, then rewrites the entry either
 * in the file or in a loaded window. Both writers act only when PageNumberOf marked the entry
 * stale.
 */
#include "stripflip/numbering.h"

PageNumberFound PageNumberOf(const Page& page, std::uint16_t index, std::uint16_t total) {
  PageNumberFound found;
  // Page 2 of 3 gives 0x00030002, the same layout as the entry's value field.
  found.right = std::uint32_t{total} << 16 | index;
  found.found = page.pageNumberAt != 0;
  if (found.found) {
    found.value = page.pageNumber.value;
    found.stale = found.value != found.right && !page.pageNumberUnder;
    found.kept = found.value != found.right && page.pageNumberUnder;
  }
  return found;
}

bool NumberPage(TiffFile* file, const Page& page, const PageNumberFound& found) {
  if (!found.stale) return true;  // a run again writes nothing
  std::uint8_t entry[kEntrySize];
  EncodeEntry(file->order(), {kTagPageNumber, kTypeShort, 2, found.right}, entry);
  return file->Write(page.pageNumberAt, entry, sizeof entry);
}

void NumberPageIn(Window* window, ByteOrder order, const Page& page, const PageNumberFound& found) {
  if (!found.stale) return;
  EncodeEntry(order, {kTagPageNumber, kTypeShort, 2, found.right}, window->At(page.pageNumberAt));
}
