// stripflip's whole run over an arbitrary file image.
//
// An input that begins with "I" or "M" is the file itself; any other is a
// recipe from which a file of a few pages is built, in either byte order,
// some of them no fax pages (another coding, eight bits, tiles, FillOrder
// of another shape or twice, no StripByteCounts), and then damaged: strip
// offsets, lengths, strip arrays and links set to point into the header,
// a directory, its link, its FillOrder or PageNumber entry, a strip array,
// a strip or past the end, counts of 2^31 and more, and the file cut
// short. Such files reach the survey's every case quickly, where random
// bytes seldom would.
//
// A model of the file made here, apart from the run's own code, reads the
// chain and every page as the run is to: which pages FillOrder governs,
// where their strips and arrays lie, which overlap the header, a
// directory, one another or another page's, and so which pages the run
// converts. After one run: a page left alone is byte for byte as it was
// (its directory's entries but its PageNumber, its arrays, its strips); a
// page converted has every strip mirrored exactly once and its first
// FillOrder entry switched; each page's first PageNumber entry of two
// SHORTs holds its index and the page total; no other byte changed; and
// the status is 0, or 2 where a page was left alone or the chain cut.
//
// Always, whatever the file: no run changes the file's size, and a second
// run gives back the original bytes but for the PageNumber values the
// first run wrote. A dry run changes nothing, ends with the status the run
// ends with, and mirrors, in what it says, the pages the run after it
// mirrors. With -f, a second run with the same -f changes nothing; and
// once -f msb2lsb has brought every page it may to FillOrder 1, -f
// lsb2msb and then -f msb2lsb give that file back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz/check.h"
#include "stripflip/mirror.h"
#include "stripflip/stripflip.h"
#include "stripflip/tiff.h"
#include "tests/support.h"

using testing_support::BuildTiff;
using testing_support::BuiltTiff;
using testing_support::Order;
using testing_support::PageLayout;

namespace {

using fuzz::Check;
using testing_support::ConsoleCapture;
using testing_support::ReadFile;
using testing_support::ScratchDir;

// Standard output, where the run writes its console lines, for the whole
// fuzz run; and a scratch folder in memory where the machine has one.
ConsoleCapture* console;
ScratchDir* scratch;

// stripflip stops following the chain after this many pages.
constexpr std::int64_t kMostPages = 65535;

struct Range {
  std::uint64_t begin;
  std::uint64_t end;  // one past the last byte
};

// A directory entry as the model reads it; `at` is where it lies.
struct Entry {
  bool present = false;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
  std::uint64_t at = 0;
};

// The file's bytes, read in its order: "MM" big-endian, else little.
class Image {
 public:
  explicit Image(const std::string& bytes)
      : b_(bytes), big_(bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'M') {}
  std::uint64_t size() const { return b_.size(); }
  bool big() const { return big_; }
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size() && n <= size() - at; }
  std::uint32_t Byte(std::uint64_t at) const { return static_cast<std::uint8_t>(b_[at]); }
  std::uint32_t U16(std::uint64_t at) const {
    return big_ ? Byte(at) << 8 | Byte(at + 1) : Byte(at) | Byte(at + 1) << 8;
  }
  std::uint32_t U32(std::uint64_t at) const {
    return big_ ? U16(at) << 16 | U16(at + 2) : U16(at) | U16(at + 2) << 16;
  }
  // A value field as a little-endian file would hold the same values:
  // the first in the low bits. Values that do not fit leave an offset.
  std::uint32_t Field(std::uint64_t at, std::uint16_t type, std::uint32_t count) const {
    const int unit = type == 3 || type == 8                             ? 2
                     : type == 1 || type == 2 || type == 6 || type == 7 ? 1
                                                                        : 4;
    if (!big_ || std::uint64_t{count} * unit > 4) return U32(at);
    if (unit == 2) return U16(at) | U16(at + 2) << 16;
    return unit == 1 ? Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | Byte(at + 3) << 24
                     : U32(at);
  }

 private:
  const std::string& b_;
  bool big_;
};

// What the model makes of a page.
struct ModelPage {
  std::uint64_t dir = 0;
  bool cut = false;  // the file ends inside its entries
  // The first entry of each tag the run goes by.
  Entry fillOrder, pageNumber, compression, bitsPerSample, samplesPerPixel;
  Entry stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
  bool tiles = false;
  bool sound = true;             // its own checks pass
  std::vector<Range> strips;     // as far as they lie in the file
  std::vector<Range> arrays;     // likewise, where not in the entries
  bool pageNumberUnder = false;  // a strip or array lies over its value
  bool converts = false;
};

struct Model {
  bool tiff = false;
  bool chainCut = false;  // a warning ends the chain
  std::vector<ModelPage> pages;
};

// The entries of the directory at `dir` the run goes by, the first of
// each tag, as far as the file holds entries whole.
ModelPage ReadPage(const Image& image, std::uint64_t dir) {
  ModelPage page;
  page.dir = dir;
  const std::uint64_t n = image.U16(dir);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t at = dir + 2 + 12 * i;
    if (!image.Has(at, 12)) {
      page.cut = true;
      break;
    }
    Entry e{true,
            static_cast<std::uint16_t>(image.U16(at)),
            static_cast<std::uint16_t>(image.U16(at + 2)),
            image.U32(at + 4),
            0,
            at};
    e.value = image.Field(at + 8, e.type, e.count);
    Entry* slot = nullptr;
    switch (e.tag) {
      case kTagFillOrder:
        slot = &page.fillOrder;
        break;
      case kTagPageNumber:
        slot = &page.pageNumber;
        break;
      case kTagCompression:
        slot = &page.compression;
        break;
      case kTagBitsPerSample:
        slot = &page.bitsPerSample;
        break;
      case kTagSamplesPerPixel:
        slot = &page.samplesPerPixel;
        break;
      case kTagStripOffsets:
        slot = &page.stripOffsets;
        break;
      case kTagStripByteCounts:
        slot = &page.stripByteCounts;
        break;
      case kTagTileOffsets:
        slot = &page.tileOffsets;
        break;
      case kTagTileByteCounts:
        slot = &page.tileByteCounts;
        break;
      case kTagTileWidth:
      case kTagTileLength:
        page.tiles = true;
        break;
    }
    if (slot != nullptr && !slot->present) *slot = e;
  }
  page.tiles = page.tiles || page.tileOffsets.present || page.tileByteCounts.present;
  return page;
}

bool OneShort(const Entry& e) { return e.type == kTypeShort && e.count == 1; }

// Whether FillOrder governs the page's data for readers: strips, one
// sample of one bit, no compression or a CCITT coding, each entry absent
// or one SHORT; FillOrder one SHORT whose four bytes say 1 or 2.
bool FaxImage(const ModelPage& p) {
  auto fine = [](const Entry& e, std::uint32_t low, std::uint32_t high) {
    return !e.present || (OneShort(e) && (e.value & 0xFFFF) >= low && (e.value & 0xFFFF) <= high);
  };
  return !p.tiles && fine(p.compression, 1, 4) && fine(p.bitsPerSample, 1, 1) &&
         fine(p.samplesPerPixel, 1, 1) && p.fillOrder.present && OneShort(p.fillOrder) &&
         (p.fillOrder.value == 1 || p.fillOrder.value == 2);
}

// The chain as the run follows it, each directory a page until a link
// below 4, a link cut off by the end of the file, a directory cut off, or
// a warning: a link to where not even an entry count lies, a directory
// met before, one over the header or another, 65535 pages.
Model WalkChain(const std::string& bytes, std::vector<bool>* structure) {
  const Image image(bytes);
  Model model;
  model.tiff = bytes.size() >= 4 &&
               (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0);
  if (!model.tiff) return model;
  structure->assign(bytes.size(), false);
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(8, bytes.size()); ++i)
    (*structure)[i] = true;
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t link = 4; image.Has(link, 4);) {
    const std::uint64_t dir = image.U32(link);
    if (dir < 4) break;
    if (static_cast<std::int64_t>(model.pages.size()) == kMostPages || !seen.insert(dir).second ||
        !image.Has(dir, 2)) {
      model.chainCut = true;
      break;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(dir + 2 + 12 * image.U16(dir) + 4, image.size());
    bool overlaps = false;
    for (std::uint64_t i = dir; i < end && !overlaps; ++i) overlaps = (*structure)[i];
    if (overlaps) {
      model.chainCut = true;
      break;
    }
    for (std::uint64_t i = dir; i < end; ++i) (*structure)[i] = true;
    model.pages.push_back(ReadPage(image, dir));
    link = dir + 2 + 12 * std::uint64_t{image.U16(dir)};
  }
  return model;
}

// The strips and arrays of each page, in chain order, checked as the run
// checks them: against the file, the header and directories, the arrays
// held so far (a page's arrays are held when they lie in the file apart
// from what is held and from each other), and the page's own strips.
void SurveyStrips(const std::string& bytes, const std::vector<bool>& structure, Model* model) {
  const Image image(bytes);
  const std::uint64_t size = image.size();
  std::vector<Range> held;  // the arrays held
  auto overlapsHeld = [&](std::uint64_t b, std::uint64_t e) {
    for (std::uint64_t i = b; i < std::min(e, size); ++i)
      if (structure[i]) return true;
    for (const Range& r : held)
      if (r.begin < e && b < r.end) return true;
    return false;
  };
  for (ModelPage& p : model->pages) {
    const Entry& offsets = p.tiles && p.tileOffsets.present ? p.tileOffsets : p.stripOffsets;
    const Entry& counts =
        p.tiles && p.tileByteCounts.present ? p.tileByteCounts : p.stripByteCounts;
    auto strip = [&](std::uint64_t pos, std::uint64_t count) {
      if (count == 0 || pos >= size) {
        p.sound = false;
        return;
      }
      if (pos + count > size || overlapsHeld(pos, pos + count)) p.sound = false;
      p.strips.push_back({pos, std::min(pos + count, size)});
    };
    if (offsets.count <= 1 && counts.count <= 1) {
      auto single = [](const Entry& e) {
        return e.type == kTypeShort ? e.value & 0xFFFF : e.value;
      };
      auto usable = [](const Entry& e) {
        return !e.present || e.type == kTypeShort || e.type == kTypeLong;
      };
      if (!usable(offsets) || !usable(counts) || single(counts) < 1 || single(offsets) < 1)
        p.sound = false;
      strip(single(offsets), single(counts));
    } else {
      auto width = [](const Entry& e) -> std::uint64_t {
        return e.count < 1 ? 0 : e.type == kTypeShort ? 2 : e.type == kTypeLong ? 4 : 0;
      };
      const std::uint64_t wo = width(offsets), wc = width(counts);
      // Where an array lies in the file; none when its values are in the entry.
      auto place = [&](const Entry& e, std::uint64_t w) -> Range {
        if (w == 0 || e.count * w <= 4) return {0, 0};
        return {e.value, e.value + e.count * w};
      };
      const Range ro = place(offsets, wo), rc = place(counts, wc);
      for (const Range& r : {ro, rc})
        if (r.begin < r.end && r.begin < size) p.arrays.push_back({r.begin, std::min(r.end, size)});
      // Arrays that lie in the file are read, held or not, so that the
      // strips of a page left alone are known too; as many strips as the
      // shorter names.
      if (wo == 0 || wc == 0 || ro.end > size || rc.end > size) {
        p.sound = false;
        continue;
      }
      const bool apart =
          !overlapsHeld(ro.begin, ro.end) && !overlapsHeld(rc.begin, rc.end) &&
          !(ro.begin < ro.end && rc.begin < rc.end && ro.begin < rc.end && rc.begin < ro.end);
      if (!apart || offsets.count != counts.count) p.sound = false;
      if (apart && ro.begin < ro.end) held.push_back(ro);
      if (apart && rc.begin < rc.end) held.push_back(rc);
      auto element = [&](const Entry& e, const Range& r, std::uint64_t w, std::uint64_t i) {
        if (r.begin == r.end) return w == 2 ? (e.value >> (16 * i)) & 0xFFFF : e.value;
        return w == 2 ? image.U16(r.begin + 2 * i) : image.U32(r.begin + 4 * i);
      };
      for (std::uint64_t i = 0; i < std::min(offsets.count, counts.count); ++i)
        strip(element(offsets, ro, wo, i), element(counts, rc, wc, i));
    }
    // Strips of the page that overlap one another.
    std::vector<Range> sorted = p.strips;
    std::sort(sorted.begin(), sorted.end(), [](Range a, Range b) { return a.begin < b.begin; });
    std::uint64_t reach = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0 && sorted[i].begin < reach) p.sound = false;
      reach = std::max(reach, sorted[i].end);
    }
  }
}

// Pages whose strips or arrays share a byte with another page's are left
// alone, each of them: counted a byte at a time, each page once. So is a
// page whose FillOrder value lies under any page's strip or array; a
// PageNumber value under one is not written.
void LeaveOverlapsAlone(std::uint64_t size, Model* model) {
  std::vector<int> covering(size + 1);
  std::vector<std::vector<Range>> unions;
  for (ModelPage& p : model->pages) {
    std::vector<Range> all = p.strips;
    all.insert(all.end(), p.arrays.begin(), p.arrays.end());
    std::sort(all.begin(), all.end(), [](Range a, Range b) { return a.begin < b.begin; });
    std::vector<Range> joined;
    for (const Range& r : all) {
      if (!joined.empty() && r.begin <= joined.back().end)
        joined.back().end = std::max(joined.back().end, r.end);
      else
        joined.push_back(r);
    }
    for (const Range& r : joined) {
      ++covering[r.begin];
      --covering[r.end];
    }
    unions.push_back(joined);
  }
  // Bytes covered by two pages, and by any, before each offset.
  std::vector<std::uint64_t> shared(size + 1), covered(size + 1);
  int depth = 0;
  for (std::uint64_t i = 0; i < size; ++i) {
    depth += covering[i];
    shared[i + 1] = shared[i] + (depth >= 2);
    covered[i + 1] = covered[i] + (depth >= 1);
  }
  auto under = [&](const Entry& e) { return covered[e.at + 12] > covered[e.at + 8]; };
  for (std::size_t k = 0; k < model->pages.size(); ++k) {
    ModelPage& p = model->pages[k];
    bool alone = false;
    for (const Range& r : unions[k]) alone = alone || shared[r.end] > shared[r.begin];
    p.converts = FaxImage(p) && p.sound && !alone && !under(p.fillOrder);
    p.pageNumberUnder = p.pageNumber.present && under(p.pageNumber);
  }
}

Model ModelOf(const std::string& bytes) {
  std::vector<bool> structure;
  Model model = WalkChain(bytes, &structure);
  if (!model.tiff) return model;
  SurveyStrips(bytes, structure, &model);
  LeaveOverlapsAlone(bytes.size(), &model);
  return model;
}

// The file as one toggling run leaves it, and its status.
std::string Converted(const std::string& before, const Model& model, int* status) {
  const Image image(before);
  std::string after = before;
  auto put16 = [&](std::uint64_t at, std::uint32_t v) {
    after[at + (image.big() ? 1 : 0)] = static_cast<char>(v & 0xFF);
    after[at + (image.big() ? 0 : 1)] = static_cast<char>(v >> 8);
  };
  const auto total = static_cast<std::uint32_t>(model.pages.size());
  bool warned = model.chainCut;
  for (std::uint32_t k = 0; k < total; ++k) {
    const ModelPage& p = model.pages[k];
    const bool numbered =
        p.pageNumber.present && p.pageNumber.type == kTypeShort && p.pageNumber.count == 2;
    const std::uint32_t right = total << 16 | k;
    // A PageNumber under a strip or array that should change stays, with a warning.
    warned = warned || p.cut || !p.converts ||
             (numbered && p.pageNumberUnder && p.pageNumber.value != right);
    if (p.converts) {
      for (const Range& s : p.strips)
        for (std::uint64_t i = s.begin; i < s.end; ++i)
          after[i] = static_cast<char>(kMirrored[static_cast<std::uint8_t>(before[i])]);
      put16(p.fillOrder.at + 8, 3 - p.fillOrder.value);
      put16(p.fillOrder.at + 10, 0);
    }
    if (p.pageNumber.present && p.pageNumber.type == kTypeShort && p.pageNumber.count == 2 &&
        !p.pageNumberUnder) {
      put16(p.pageNumber.at + 8, k);
      put16(p.pageNumber.at + 10, total);
    }
  }
  *status = warned ? 2 : 0;
  return after;
}

// Each page as the model says one run leaves it: left alone, every byte
// of its strips and arrays as it was; converted, every strip mirrored
// once.
void CheckPages(const Model& model, const std::string& before, const std::string& after) {
  for (const ModelPage& p : model.pages) {
    for (const Range& s : p.strips) {
      for (std::uint64_t i = s.begin; i < s.end; ++i) {
        const auto b = static_cast<std::uint8_t>(before[i]);
        const auto a = static_cast<std::uint8_t>(after[i]);
        if (p.converts)
          Check(a == kMirrored[b], "a converted page's strip not mirrored exactly once");
        else
          Check(a == b, "a strip of a page left alone changed");
      }
    }
    if (p.converts) continue;
    for (const Range& r : p.arrays)
      Check(after.compare(r.begin, r.end - r.begin, before, r.begin, r.end - r.begin) == 0,
            "a strip array of a page left alone changed");
    if (p.fillOrder.present)
      Check(after.compare(p.fillOrder.at, 12, before, p.fillOrder.at, 12) == 0,
            "the FillOrder of a page left alone changed");
  }
}

// How many console lines hold `text`.
std::size_t LinesWith(const std::string& console, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = console.find(text); at != std::string::npos;
       at = console.find(text, at + 1))
    ++n;
  return n;
}

// The page count from the count line, the run's last, or -1 when the run
// did not get that far.
std::int64_t CountedPages(const std::string& console) {
  static constexpr std::string_view kTail = " pages - setting PageNumber tags\r\n";
  if (!console.ends_with(kTail)) return -1;
  const std::size_t tail = console.size() - kTail.size();
  const std::size_t start = console.rfind('\n', tail);
  const std::string digits =
      console.substr(start == std::string::npos ? 0 : start + 1, tail - (start + 1));
  if (digits.empty() || digits.size() > 6) return -1;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// One run on the scratch file with `options`: its exit status and
// console text. What it says on standard error is checked: each console
// warning there too, in one line naming the file, and nothing else when
// the run ends with 0 or 2.
int Run(const std::string& path, std::string* text, std::vector<std::string> options = {}) {
  console->Clear();
  ConsoleCapture errors(2);
  options.insert(options.begin(), "stripflip");
  options.push_back(path);
  std::vector<char*> argv;
  for (std::string& p : options) argv.push_back(p.data());
  argv.push_back(nullptr);
  const int status = Stripflip(static_cast<int>(argv.size() - 1), argv.data());
  *text = console->Text();
  const std::string err = errors.Text();
  if (status == 0 || status == 2) {
    const std::size_t warnings = LinesWith(*text, "\nWarning: ") + LinesWith(*text, " - Warning: ");
    Check(LinesWith(err, "\n") == warnings, "a warning not on standard error, or more there");
    Check(LinesWith(err, "stripflip: " + path + ": ") == warnings,
          "a line on standard error that does not name the file");
    Check((status == 2) == (warnings > 0), "a status that does not tell of the warnings");
  }
  return status;
}

// Reads a recipe: bytes while there are, zeros after.
class Recipe {
 public:
  Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  unsigned Below(unsigned n) { return Byte() % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Where the value field of the first entry with `tag` lies in the
// little-endian file's directory at `dir`; 0 where there is none.
std::size_t FieldOf(const std::string& little, std::uint32_t dir, std::uint16_t tag) {
  const std::uint16_t n = testing_support::GetU16(little, dir);
  for (std::uint16_t i = 0; i < n; ++i)
    if (testing_support::GetU16(little, dir + 2 + 12u * i) == tag) return dir + 2 + 12u * i + 8;
  return 0;
}

// Makes a fax page something else, or leaves it, as the recipe says: its
// entries are ImageWidth, Compression (Group 3), FillOrder, StripOffsets,
// StripByteCounts and PageNumber, in that order.
void Vary(Recipe* r, PageLayout* page) {
  using E = testing_support::Entry;
  std::vector<E>& e = page->entries;
  switch (r->Below(16)) {
    case 0:  // JPEG, none, CCITT 1D, Group 4 or LZW
      e[1].value = r->Below(2) == 0 ? 7 : 1 + r->Below(5);
      break;
    case 1:
      e.insert(e.begin() + 1, E{kTagBitsPerSample, kTypeShort, 1, r->Below(2) == 0 ? 1u : 8u});
      break;
    case 2:
      e.insert(e.begin() + 1, E{kTagSamplesPerPixel, kTypeShort, 1, 3});
      break;
    case 3:
      e.insert(e.begin() + 1, E{kTagTileWidth, kTypeShort, 1, 16});
      break;
    case 4:  // FillOrder of another shape
      e[2].type = r->Below(2) == 0 ? kTypeLong : 1;
      break;
    case 5:  // another FillOrder before it, or after it, which no reader goes by
      e.insert(e.begin() + 2 + r->Below(2), E{kTagFillOrder, kTypeShort, 1, 1 + r->Below(3)});
      break;
    case 6:  // no StripByteCounts
      e[4].tag = 280;
      break;
    case 7:  // a PageNumber of another shape first
      e.insert(e.begin() + 5, E{kTagPageNumber, kTypeLong, 2, 4});
      break;
  }
}

// A file of one to four pages, fax pages or not, of one strip or a few in
// SHORT or LONG arrays, laid out strips first or directories first, then
// damaged as the recipe says: values pointed at the places where one part
// of the file meets another, counts of 2^31 and more, and the file cut
// short.
std::string Build(Recipe* r) {
  std::vector<PageLayout> pages(1 + r->Below(4));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const unsigned fill = r->Below(8) == 0 ? 3 : 1 + r->Below(2);
    pages[p] = testing_support::FaxPage(fill, "");
    const unsigned strips = r->Below(2) == 0 ? 1 : 2 + r->Below(3);
    for (unsigned i = 0; i < strips; ++i)
      pages[p].strips.push_back(testing_support::Pattern(1 + r->Below(40), r->Byte() + 1));
    pages[p].arrayType = r->Below(2) == 0 ? kTypeShort : kTypeLong;
    Vary(r, &pages[p]);
  }
  BuiltTiff t = BuildTiff(pages, r->Below(2) == 0 ? Order::kStripsFirst : Order::kDirectoriesFirst);
  // Where things are is known from the little-endian file; the values are
  // then written in the file's own order.
  const std::string little = t.bytes;
  const bool big = r->Below(4) == 0;
  if (big) t.bytes = testing_support::BigEndian(little, t.dirs);
  std::string& b = t.bytes;
  auto linkOf = [&](std::size_t p) {
    return t.dirs[p] + 2 + 12u * testing_support::GetU16(little, t.dirs[p]);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    testing_support::PutU32(&b, at, v);
    if (big) std::reverse(b.begin() + at, b.begin() + at + 4);
  };
  const std::size_t n = pages.size();
  auto field = [&](std::size_t p, std::uint16_t tag) { return FieldOf(little, t.dirs[p], tag); };
  // Where parts of the file begin and end, for the damage to point at.
  auto anchor = [&]() -> std::uint64_t {
    const std::size_t p = r->Below(static_cast<unsigned>(n));
    switch (r->Below(10)) {
      case 0:
        return 0;
      case 1:
        return kFirstLinkAt;
      case 2:
        return t.dirs[p];
      case 3:
        return linkOf(p);
      case 4:
        return field(p, kTagFillOrder);
      case 5:
        return field(p, kTagPageNumber);
      case 6:
        return t.offsetArrays[p];
      case 7:
        return t.lengthArrays[p];
      case 8:
        return t.strips[p];
    }
    return b.size();
  };
  const unsigned twists = r->Below(5);
  for (unsigned k = 0; k < twists; ++k) {
    const std::size_t p = r->Below(static_cast<unsigned>(n));
    const std::uint32_t value =
        static_cast<std::uint32_t>(anchor() + static_cast<std::int8_t>(r->Byte()));
    std::size_t at = 0;
    switch (r->Below(6)) {
      case 0:  // where the strip, or the array of offsets, lies
        at = field(p, kTagStripOffsets);
        break;
      case 1:  // the strip's length, or where the array of lengths lies
        at = field(p, kTagStripByteCounts);
        break;
      case 5:  // a count of 2^31 or more
        at = field(p, r->Below(2) == 0 ? kTagStripOffsets : kTagStripByteCounts);
        if (at != 0) put32(at - 4, 0x80000000u + r->Byte());
        continue;
      case 2:  // one element of an array
        at = t.lengthArrays[p] != 0 && r->Below(2) == 0 ? t.lengthArrays[p] : t.offsetArrays[p];
        if (at == 0) continue;
        break;
      case 3:
        at = r->Below(2) == 0 ? kFirstLinkAt : linkOf(p);
        break;
      case 4:  // a length that reaches just past the anchor
        at = field(p, kTagStripByteCounts);
        if (at != 0 && t.strips[p] != 0 && pages[p].strips.size() == 1)
          put32(at, static_cast<std::uint32_t>(value - t.strips[p]));
        continue;
    }
    if (at != 0) put32(at, value);
  }
  if (r->Below(4) == 0) b.resize(b.size() - std::min<std::size_t>(b.size() - 4, r->Byte()));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static ConsoleCapture capture;
  console = &capture;
  static ScratchDir dir(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  scratch = &dir;
  return 0;
}

// The properties of -f and -n, on the file left by two toggling runs,
// whose pages fare as they did: each run ends with `status`.
void CheckModes(const std::string& path, std::int64_t pages, int status) {
  const std::string start = ReadFile(path);
  std::string text, again;

  // A dry run changes nothing, ends as the run does, and says it would
  // mirror the pages that the run after it mirrors.
  Check(Run(path, &text, {"-n", "-f", "msb2lsb"}) == status, "a dry run foretold another status");
  Check(ReadFile(path) == start, "a dry run changed the file");
  Check(text.ends_with(" pages - nothing changed (dry run)\r\n"), "a dry run ended early");
  const std::size_t foreseen = LinesWith(text, " - would mirror and set FillOrder 1");

  // -f msb2lsb brings the pages it may to FillOrder 1; again, it changes
  // nothing.
  Check(Run(path, &text, {"-f", "msb2lsb"}) == status, "a run with -f ended otherwise");
  Check(CountedPages(text) == pages, "a run with -f counted other pages");
  Check(LinesWith(text, "\r\nReverting FillOrder ") == foreseen,
        "the dry run foresaw other pages mirrored");
  const std::string ones = ReadFile(path);
  Check(ones.size() == start.size(), "a run with -f changed the file's size");
  Check(Run(path, &again, {"-f", "msb2lsb"}) == status && ReadFile(path) == ones,
        "a second run with -f msb2lsb changed the file");
  Check(LinesWith(again, "Reverting") == 0, "a second run with -f mirrored a page");

  // -f lsb2msb twice changes it once; -f msb2lsb then gives it back.
  Check(Run(path, &text, {"-f", "lsb2msb"}) == status, "a run with -f lsb2msb ended otherwise");
  const std::string twos = ReadFile(path);
  Check(Run(path, &again, {"-f", "lsb2msb"}) == status && ReadFile(path) == twos,
        "a second run with -f lsb2msb changed the file");
  Check(Run(path, &text, {"-f", "msb2lsb"}) == status && ReadFile(path) == ones,
        "-f lsb2msb and then -f msb2lsb did not give the file back");

  // Going by the data: a dry run changes nothing and foretells the status;
  // the run keeps the size; a second run finds every page it mirrored in
  // the order asked for, and changes nothing.
  const int foretold = Run(path, &text, {"-n", "-f", "lsb2msb", "--by-data"});
  Check(ReadFile(path) == ones, "a dry run with --by-data changed the file");
  const int byData = Run(path, &text, {"-f", "lsb2msb", "--by-data"});
  Check(byData == foretold, "a dry run with --by-data foretold another status");
  const std::string sorted = ReadFile(path);
  Check(sorted.size() == ones.size(), "a run with --by-data changed the file's size");
  Check(Run(path, &again, {"-f", "lsb2msb", "--by-data"}) == byData && ReadFile(path) == sorted,
        "a second run with --by-data changed the file");
  Check(LinesWith(again, "Reverting") == 0 && LinesWith(again, "Setting FillOrder") == 0,
        "a second run with --by-data converted a page");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratch->Path("fax.tif");
  Recipe recipe(data, size);
  const std::string before = size > 0 && (data[0] == 'I' || data[0] == 'M')
                                 ? std::string(reinterpret_cast<const char*>(data), size)
                                 : Build(&recipe);
  testing_support::WriteFile(path, before);
  std::string console;
  const int status = Run(path, &console);
  const std::string after = ReadFile(path);
  Check(after.size() == before.size(), "the file changed size");

  const Model model = ModelOf(before);
  if (!model.tiff) {
    Check(status == 1 && after == before, "a file that is no TIFF was not refused untouched");
    return 0;
  }
  const auto pages = static_cast<std::int64_t>(model.pages.size());
  Check(CountedPages(console) == pages, "the page count differs from the chain's length");
  int foreseen = 0;
  const std::string expected = Converted(before, model, &foreseen);
  Check(status == foreseen, "the status is not the model's");
  std::size_t converting = 0;
  for (const ModelPage& p : model.pages) converting += p.converts;
  Check(LinesWith(console, "\r\nReverting FillOrder ") == converting,
        "other pages converted than the model's");
  CheckPages(model, before, after);
  Check(after == expected, "a byte changed that the model leaves, or not as it says");

  // The promise: a second run gives back every byte but the PageNumber
  // values, which hold what the first run wrote.
  std::string again;
  Check(Run(path, &again) == status, "the second run ended otherwise");
  Check(CountedPages(again) == pages, "the second run counted other pages");
  const std::string restored = ReadFile(path);
  Check(restored.size() == before.size(), "the second run changed the file's size");
  std::vector<bool> pageNumbers(before.size());
  for (const ModelPage& p : model.pages)
    if (p.pageNumber.present && p.pageNumber.type == kTypeShort && p.pageNumber.count == 2)
      for (std::uint64_t i = p.pageNumber.at + 8; i < p.pageNumber.at + 12; ++i)
        pageNumbers[i] = true;
  for (std::uint64_t i = 0; i < before.size(); ++i)
    Check(restored[i] == before[i] || (pageNumbers[i] && restored[i] == after[i]),
          "a second run did not restore the file");
  CheckModes(path, pages, status);
  return 0;
}
