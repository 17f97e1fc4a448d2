// The survey of the pages' data, once the chain has found every page and
// held the header and the directories: each page's strips, found from its
// entries (in the value fields, or in SHORT or LONG arrays read from the
// file), checked against the file and what it holds, and then against
// every other page's strips and arrays, all before anything is written.
// So the run knows, before it changes a byte, which pages it converts, and
// a page it leaves alone keeps every bit: a page whose strips or arrays
// overlap another page's is left alone with that page.
#ifndef STRIPFLIP_SURVEY_H
#define STRIPFLIP_SURVEY_H

#include <cstddef>
#include <cstdint>

#include "stripflip/page.h"
#include "stripflip/pieces.h"
#include "stripflip/regions.h"
#include "stripflip/striparray.h"
#include "stripflip/tifffile.h"

class PageSurvey {
 public:
  // `capacity` bounds the regions held for one page's strips and the
  // pieces of all pages (see RegionMap).
  explicit PageSurvey(std::size_t capacity = RegionMap::kCapacity)
      : pageStrips_(capacity), pieces_(capacity) {}
  PageSurvey(const PageSurvey&) = delete;
  PageSurvey& operator=(const PageSurvey&) = delete;

  // Finds the strips of every page in `pages` and says in each page's
  // refusal why the run leaves it alone, if it does. `held` holds the
  // header and every directory; the survey holds there the strip arrays
  // it reads, each once, so that none is read twice however the pages
  // name them, and then the strips of the pages the run may convert. A
  // page is left alone when its arrays or strips lie outside the file,
  // overlap the header, a directory or one another, when a strip's length
  // is not known, when they overlap another page's arrays or strips, or
  // when the file holds more pieces apart than the survey keeps. False
  // when the file failed.
  bool Survey(TiffFile* file, RegionMap* held, PageTable* pages);

  // The pages' strips and arrays; each page's strips lie together, from
  // its firstPiece.
  const Pieces& pieces() const { return pieces_; }

 private:
  bool SurveyArrays(std::uint32_t index, Page* page);
  void ShowUnmatched(Page* page);
  bool ReadArrays(Page* page, std::uint32_t count);
  void SurveyStrip(Page* page, std::uint64_t pos, std::uint64_t count);
  void AddArrayPiece(std::uint32_t index, const StripArray& array);
  void KeepStrips(std::uint32_t index, Page* page);
  void LeaveOverlapsAlone(PageTable* pages);

  TiffFile* file_ = nullptr;
  RegionMap* held_ = nullptr;
  // The page at hand's strips, joined where they meet or overlap.
  RegionMap pageStrips_;
  Pieces pieces_;
  // Pieces were left out: the pages whose strips went unrecorded cannot
  // be kept from others' strips, so no page is converted.
  bool overflow_ = false;
  StripArray offsetArray_;
  StripArray countArray_;
};

#endif
