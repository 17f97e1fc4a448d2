// Page numbering: the page index, counted from 0, and the page total
// written into each page's PageNumber entry of two SHORTs, the first
// PageNumber entry of its directory, as libtiff reads the first of
// duplicate tags. An entry of another shape holds an offset in its value
// field, and a page without one gets none; one that a strip or strip
// array lies over stays as it is, so that the page of that strip keeps
// its bits.
#ifndef STRIPFLIP_NUMBERING_H
#define STRIPFLIP_NUMBERING_H

#include <cstdint>

#include "stripflip/page.h"
#include "stripflip/tifffile.h"
#include "stripflip/window.h"

// A page's PageNumber as the survey read it and as the run writes it,
// for a dry run's line; each holds the index in its low half and the
// total in its high half, as the entry's value field does.
struct PageNumberFound {
  bool found = false;       // the page has an entry of two SHORTs
  std::uint32_t value = 0;  // its values
  std::uint32_t right = 0;  // the page's index and the page total
  bool stale = false;       // the entry holds other values, and the run writes it
  bool kept = false;        // it holds other values, but a strip or array lies over it
};

// What `page`, page `index` of `total`, has and is to have.
PageNumberFound PageNumberOf(const Page& page, std::uint16_t index, std::uint16_t total);

// Writes the page's index and the total, as PageNumberOf found them, into
// its PageNumber entry when it holds other values. False when the file
// failed.
bool NumberPage(TiffFile* file, const Page& page, const PageNumberFound& found);
// The same in `window`, loaded, which spans the entry where it is written:
// the file changes when the window is stored.
void NumberPageIn(Window* window, ByteOrder order, const Page& page, const PageNumberFound& found);

#endif
