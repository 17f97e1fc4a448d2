// stripflip's whole run over an arbitrary file image.
//
// An input that begins with "I" or "M" is the file itself; any other is a
// recipe from which a file of a few fax pages is built, in either byte
// order, and then damaged: strip offsets, lengths, strip arrays and links
// set to point into the header, a directory, its link, its FillOrder or
// PageNumber entry, a strip array, a strip or past the end, and the file
// cut short. Such files reach the guard's every case quickly, where random
// bytes seldom would.
//
// Always, whatever the file: the runs end with the page count line, no run
// changes the file's size, and a second run gives back the original bytes
// but for the PageNumber values the first run wrote. A dry run changes
// nothing and mirrors, in what it says, the pages the run after it
// mirrors. With -f, a second run with the same -f changes nothing; and
// once -f msb2lsb has brought every page it may to FillOrder 1, -f
// lsb2msb and then -f msb2lsb give that file back.
//
// When the file's structures (header, directories, strip arrays) and the
// strips they name do not overlap, a walk of the file made here predicts
// more: the page count, that only strips and FillOrder and PageNumber
// values change, that each strip is mirrored whole or not at all, that a
// page's FillOrder switches only when all its strips are mirrored, and
// the PageNumber values.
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

// What the walk made here finds in the file.
struct Layout {
  bool tiff = false;
  std::int64_t pages = 0;
  std::vector<Range> structures;      // header, directories, strip arrays
  std::vector<Range> strips;          // clipped to the file
  std::vector<std::int64_t> stripOf;  // the 0-based page of each strip
  std::vector<bool> stripWhole;       // whether it lies wholly inside the file
  std::vector<Range> values;          // value fields of FillOrder and PageNumber entries
  std::vector<Range> fillOrders;      // value fields of FillOrder entries
  std::vector<std::int64_t> fillOf;   // the 0-based page of each of those
  std::vector<Range> pageNumbers;     // value fields of PageNumber entries of two SHORTs
  std::vector<std::int64_t> pageOf;   // the 0-based page of each of those
};

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::int32_t count = 0;
  std::int32_t value = 0;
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

// Offsets and lengths are unsigned 32-bit.
void AddStrip(Layout* layout, const Image& image, std::uint64_t pos, std::uint64_t count) {
  if (count < 1 || pos < 1 || pos >= image.size()) return;
  const std::uint64_t end = std::min<std::uint64_t>(pos + count, image.size());
  layout->strips.push_back({pos, end});
  layout->stripOf.push_back(layout->pages - 1);
  layout->stripWhole.push_back(end == pos + count);
}

std::uint64_t Single(const Entry& e) {
  const std::uint32_t field = static_cast<std::uint32_t>(e.value);
  return e.type == kTypeShort ? field & 0xFFFF : field;
}

// The strips a directory names: one in the value fields, or one per
// element of two SHORT or LONG arrays of equal length inside the file.
void AddStrips(Layout* layout, const Image& image, const Entry& offsets, const Entry& counts) {
  if (offsets.count <= 1 && counts.count <= 1) {
    AddStrip(layout, image, Single(offsets), Single(counts));
    return;
  }
  auto width = [](const Entry& e) {
    return e.type == kTypeShort ? 2 : e.type == kTypeLong ? 4 : 0;
  };
  const int wo = width(offsets);
  const int wc = width(counts);
  if (wo == 0 || wc == 0 || offsets.count != counts.count) return;
  const std::uint64_t n = static_cast<std::uint32_t>(offsets.count);
  const bool inline_o = n * wo <= 4;  // in the entry itself
  const bool inline_c = n * wc <= 4;
  // Where an array outside its entry lies; false when not wholly inside.
  auto where = [&](const Entry& e, bool inlined, int w, std::uint64_t* at) {
    if (inlined) return true;
    *at = static_cast<std::uint32_t>(e.value);
    if (!image.Has(*at, n * w)) return false;
    layout->structures.push_back({*at, *at + n * w});
    return true;
  };
  std::uint64_t at_o = 0;
  std::uint64_t at_c = 0;
  if (!where(offsets, inline_o, wo, &at_o) || !where(counts, inline_c, wc, &at_c)) return;
  auto element = [&](const Entry& e, bool inlined, std::uint64_t at, int w, std::uint64_t i) {
    if (inlined) {
      const std::uint32_t field = static_cast<std::uint32_t>(e.value);
      return w == 2 ? (field >> (16 * i)) & 0xFFFF : field;
    }
    return w == 2 ? image.U16(at + 2 * i) : image.U32(at + 4 * i);
  };
  for (std::uint64_t i = 0; i < n; ++i)
    AddStrip(layout, image, element(offsets, inline_o, at_o, wo, i),
             element(counts, inline_c, at_c, wc, i));
}

// The directory chain as stripflip follows it: from the offset at 4, to an
// offset below 4, a link that is cut off or leads past the end of the
// file, a directory met again, or 65535 pages.
Layout Walk(const std::string& bytes) {
  const Image image(bytes);
  Layout layout;
  layout.tiff = bytes.size() >= 4 &&
                (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0);
  if (!layout.tiff) return layout;
  layout.structures.push_back({0, std::min<std::uint64_t>(8, image.size())});
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t link = 4;
  while (image.Has(link, 4)) {
    const std::uint32_t offset = image.U32(link);
    if (offset < 4 || layout.pages == kMostPages || !seen.insert(offset).second) break;
    const std::uint64_t dir = offset;
    // A link to where not even the entry count lies whole ends the chain.
    if (!image.Has(dir, 2)) break;
    ++layout.pages;
    const std::uint64_t n = image.U16(dir);
    layout.structures.push_back({dir, std::min<std::uint64_t>(dir + 2 + 12 * n + 4, image.size())});
    Entry offsets;
    Entry counts;
    std::uint64_t at = dir + 2;
    std::uint64_t i = 0;
    for (; i < n && image.Has(at, 12); ++i, at += 12) {
      const std::uint16_t type = static_cast<std::uint16_t>(image.U16(at + 2));
      const std::uint32_t count = image.U32(at + 4);
      const Entry e{static_cast<std::uint16_t>(image.U16(at)), type,
                    static_cast<std::int32_t>(count),
                    static_cast<std::int32_t>(image.Field(at + 8, type, count))};
      if (e.tag == kTagStripOffsets) offsets = e;
      if (e.tag == kTagStripByteCounts) counts = e;
      if (e.tag == kTagFillOrder || e.tag == kTagPageNumber)
        layout.values.push_back({at + 8, at + 12});
      if (e.tag == kTagFillOrder) {
        layout.fillOrders.push_back({at + 8, at + 12});
        layout.fillOf.push_back(layout.pages - 1);
      }
      if (e.tag == kTagPageNumber && e.type == kTypeShort && e.count == 2) {
        layout.pageNumbers.push_back({at + 8, at + 12});
        layout.pageOf.push_back(layout.pages - 1);
      }
    }
    AddStrips(&layout, image, offsets, counts);
    if (i < n) break;  // a directory cut off ends the chain
    link = at;
  }
  return layout;
}

bool Disjoint(const Layout& layout) {
  std::vector<Range> all = layout.structures;
  all.insert(all.end(), layout.strips.begin(), layout.strips.end());
  std::sort(all.begin(), all.end(), [](Range a, Range b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i].begin < all[i - 1].end) return false;
  return true;
}

// One flag a byte: set where one of the ranges covers it.
std::vector<bool> Mask(std::size_t size, const std::vector<Range>& a,
                       const std::vector<Range>& b = {}) {
  std::vector<bool> mask(size);
  for (const auto* ranges : {&a, &b})
    for (const Range& r : *ranges)
      for (std::uint64_t i = r.begin; i < r.end; ++i) mask[i] = true;
  return mask;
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

// How many console lines hold `text`.
std::size_t LinesWith(const std::string& console, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = console.find(text); at != std::string::npos;
       at = console.find(text, at + 1))
    ++n;
  return n;
}

// One run on the scratch file with `options`: its exit status and
// console text. What it says on standard error is checked: each console
// warning there too, in one line naming the file, and nothing else when
// the run succeeds.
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
  if (status == 0) {
    const std::size_t warnings = LinesWith(*text, "\nWarning: ") + LinesWith(*text, " - Warning: ");
    Check(LinesWith(err, "\n") == warnings, "a warning not on standard error, or more there");
    Check(LinesWith(err, "stripflip: " + path + ": ") == warnings,
          "a line on standard error that does not name the file");
  }
  return status;
}

// Each strip is mirrored whole or not at all; a page whose FillOrder
// switched had every strip mirrored, and none of them ran past the end.
void CheckStrips(const Layout& layout, const std::string& before, const std::string& after) {
  std::vector<bool> switched(layout.pages);
  for (std::size_t i = 0; i < layout.fillOrders.size(); ++i)
    if (after.compare(layout.fillOrders[i].begin, 4, before, layout.fillOrders[i].begin, 4) != 0)
      switched[layout.fillOf[i]] = true;
  for (std::size_t k = 0; k < layout.strips.size(); ++k) {
    const Range& s = layout.strips[k];
    bool same = true;
    bool mirrored = true;
    for (std::uint64_t i = s.begin; i < s.end; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(before[i]);
      const std::uint8_t a = static_cast<std::uint8_t>(after[i]);
      same = same && a == b;
      mirrored = mirrored && a == kMirrored[b];
    }
    Check(same || mirrored, "a strip mirrored in part");
    if (switched[layout.stripOf[k]])
      Check(mirrored && layout.stripWhole[k], "FillOrder switched on a page not mirrored whole");
  }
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

// A file of one to four fax pages, of one strip or a few in SHORT or LONG
// arrays, laid out strips first or directories first, then damaged as the
// recipe says: values pointed at the places where one part of the file
// meets another, and the file cut short.
std::string Build(Recipe* r) {
  std::vector<PageLayout> pages(1 + r->Below(4));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const unsigned fill = r->Below(8) == 0 ? 3 : 1 + r->Below(2);
    pages[p] = testing_support::FaxPage(fill, "");
    const unsigned strips = r->Below(2) == 0 ? 1 : 2 + r->Below(3);
    for (unsigned i = 0; i < strips; ++i)
      pages[p].strips.push_back(testing_support::Pattern(1 + r->Below(40), r->Byte() + 1));
    pages[p].arrayType = r->Below(2) == 0 ? kTypeShort : kTypeLong;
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
  auto field = [&](std::size_t p, std::uint16_t tag) {
    return testing_support::ValueFieldOf(little, t.dirs[p], tag);
  };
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
    switch (r->Below(5)) {
      case 0:  // where the strip, or the array of offsets, lies
        at = field(p, kTagStripOffsets);
        break;
      case 1:  // the strip's length, or where the array of lengths lies
        at = field(p, kTagStripByteCounts);
        break;
      case 2:  // one element of an array
        at = t.lengthArrays[p] != 0 && r->Below(2) == 0 ? t.lengthArrays[p] : t.offsetArrays[p];
        if (at == 0) continue;
        break;
      case 3:
        at = r->Below(2) == 0 ? kFirstLinkAt : linkOf(p);
        break;
      case 4:  // a length that reaches just past the anchor
        at = field(p, kTagStripByteCounts);
        if (t.strips[p] != 0 && pages[p].strips.size() == 1)
          put32(at, static_cast<std::uint32_t>(value - t.strips[p]));
        continue;
    }
    put32(at, value);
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

// The properties of -f and -n, on the file left by two toggling runs.
void CheckModes(const std::string& path, std::int64_t pages) {
  const std::string start = ReadFile(path);
  std::string text, again;

  // A dry run changes nothing, and says it would mirror the pages that
  // the run after it mirrors.
  Check(Run(path, &text, {"-n", "-f", "msb2lsb"}) == 0, "a dry run failed");
  Check(ReadFile(path) == start, "a dry run changed the file");
  Check(text.ends_with(" pages - nothing changed (dry run)\r\n"), "a dry run ended early");
  const std::size_t foreseen = LinesWith(text, " - would mirror and set FillOrder 1");

  // -f msb2lsb brings the pages it may to FillOrder 1; again, it changes
  // nothing.
  Check(Run(path, &text, {"-f", "msb2lsb"}) == 0, "a run with -f failed");
  Check(CountedPages(text) == pages, "a run with -f counted other pages");
  Check(LinesWith(text, "\r\nReverting FillOrder ") == foreseen,
        "the dry run foresaw other pages mirrored");
  const std::string ones = ReadFile(path);
  Check(ones.size() == start.size(), "a run with -f changed the file's size");
  Check(Run(path, &again, {"-f", "msb2lsb"}) == 0 && ReadFile(path) == ones,
        "a second run with -f msb2lsb changed the file");
  Check(LinesWith(again, "Reverting") == 0, "a second run with -f mirrored a page");

  // -f lsb2msb twice changes it once; -f msb2lsb then gives it back.
  Check(Run(path, &text, {"-f", "lsb2msb"}) == 0, "a run with -f lsb2msb failed");
  const std::string twos = ReadFile(path);
  Check(Run(path, &again, {"-f", "lsb2msb"}) == 0 && ReadFile(path) == twos,
        "a second run with -f lsb2msb changed the file");
  Check(Run(path, &text, {"-f", "msb2lsb"}) == 0 && ReadFile(path) == ones,
        "-f lsb2msb and then -f msb2lsb did not give the file back");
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

  const Layout layout = Walk(before);
  if (!layout.tiff) {
    Check(status == 1 && after == before, "a file that is no TIFF was not refused untouched");
    return 0;
  }
  Check(status == 0, "the run failed");
  const std::int64_t pages = CountedPages(console);
  Check(pages >= 0, "the run ended before the page count line");
  Check(pages <= kMostPages && static_cast<std::uint64_t>(pages) <= before.size(),
        "more pages than the chain can hold");

  // The promise: a second run gives back every byte but the PageNumber
  // values, which hold what the first run wrote.
  std::string again;
  Check(Run(path, &again) == 0, "the second run failed");
  Check(CountedPages(again) == pages, "the second run counted other pages");
  const std::string restored = ReadFile(path);
  Check(restored.size() == before.size(), "the second run changed the file's size");
  const std::vector<bool> pageNumbers = Mask(before.size(), layout.pageNumbers);
  for (std::uint64_t i = 0; i < before.size(); ++i)
    Check(restored[i] == before[i] || (pageNumbers[i] && restored[i] == after[i]),
          "a second run did not restore the file");
  CheckModes(path, pages);
  if (!Disjoint(layout)) return 0;

  Check(pages == layout.pages, "the page count differs from the chain's length");
  const std::vector<bool> changeable = Mask(before.size(), layout.strips, layout.values);

  for (std::uint64_t i = 0; i < before.size(); ++i)
    Check(after[i] == before[i] || changeable[i], "a byte changed outside the strips and values");
  CheckStrips(layout, before, after);
  const Image numbered(after);
  for (std::size_t i = 0; i < layout.pageNumbers.size(); ++i) {
    const std::uint64_t at = layout.pageNumbers[i].begin;
    Check(numbered.U16(at) == layout.pageOf[i] && numbered.U16(at + 2) == pages,
          "a PageNumber that is not page i of n");
  }

  return 0;
}
