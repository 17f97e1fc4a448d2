// stripflip's whole run over an arbitrary file image.
//
// Always: the run ends with the page count line, the file keeps its size,
// and no more pages are counted than the chain can hold.
//
// When the file's structures (header, directories, strip arrays) and the
// strips they name do not overlap, a walk of the file made here predicts
// more: the page count, that only strips and FillOrder and PageNumber
// values change, that each strip is mirrored whole or not at all, and that
// a second run gives back the original but for the PageNumber values.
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
  std::vector<Range> structures;     // header, directories, strip arrays
  std::vector<Range> strips;         // clipped to the file
  std::vector<Range> values;         // value fields of FillOrder and PageNumber entries
  std::vector<Range> pageNumbers;    // value fields of PageNumber entries of two SHORTs
  std::vector<std::int64_t> pageOf;  // the 0-based page of each of those
};

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::int32_t count = 0;
  std::int32_t value = 0;
};

class Image {
 public:
  explicit Image(const std::string& bytes) : b_(bytes) {}
  std::uint64_t size() const { return b_.size(); }
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size() && n <= size() - at; }
  std::uint32_t U16(std::uint64_t at) const {
    return static_cast<std::uint8_t>(b_[at]) | static_cast<std::uint8_t>(b_[at + 1]) << 8;
  }
  std::uint32_t U32(std::uint64_t at) const { return U16(at) | U16(at + 2) << 16; }

 private:
  const std::string& b_;
};

void AddStrip(Layout* layout, const Image& image, std::int64_t pos, std::int64_t count) {
  if (count < 1 || pos < 1 || static_cast<std::uint64_t>(pos) >= image.size()) return;
  const std::uint64_t end = std::min<std::uint64_t>(pos + count, image.size());
  layout->strips.push_back({static_cast<std::uint64_t>(pos), end});
}

std::int64_t Single(const Entry& e) {
  if (e.type == kTypeShort) return static_cast<std::uint16_t>(e.value & 0xFFFF);
  return e.value;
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
  layout.tiff = bytes.size() >= 4 && bytes.compare(0, 4, "II*\0", 4) == 0;
  if (!layout.tiff) return layout;
  layout.structures.push_back({0, std::min<std::uint64_t>(8, image.size())});
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t link = 4;
  while (image.Has(link, 4)) {
    const std::int32_t offset = static_cast<std::int32_t>(image.U32(link));
    if (offset < 4 || layout.pages == kMostPages || !seen.insert(offset).second) break;
    const std::uint64_t dir = static_cast<std::uint32_t>(offset);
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
      const Entry e{static_cast<std::uint16_t>(image.U16(at)),
                    static_cast<std::uint16_t>(image.U16(at + 2)),
                    static_cast<std::int32_t>(image.U32(at + 4)),
                    static_cast<std::int32_t>(image.U32(at + 8))};
      if (e.tag == kTagStripOffsets) offsets = e;
      if (e.tag == kTagStripByteCounts) counts = e;
      if (e.tag == kTagFillOrder || e.tag == kTagPageNumber)
        layout.values.push_back({at + 8, at + 12});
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

// The page count from the count line, or -1 when the run did not get that
// far. Only the second pass's warning that directories overlap may follow
// it: strips mirrored in the first pass can change what the second reads.
std::int64_t CountedPages(std::string console) {
  static constexpr std::string_view kOverlap =
      "Warning: directories overlap - the chain ends here\r\n";
  if (console.ends_with(kOverlap)) console.resize(console.size() - kOverlap.size());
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

// One run on the scratch file: its exit status and console text.
int Run(const std::string& path, std::string* text) {
  console->Clear();
  std::string name = path;
  char program[] = "stripflip";
  char* argv[] = {program, name.data(), nullptr};
  const int status = Stripflip(2, argv);
  *text = console->Text();
  return status;
}

void CheckStrips(const Layout& layout, const std::string& before, const std::string& after) {
  for (const Range& s : layout.strips) {
    bool same = true;
    bool mirrored = true;
    for (std::uint64_t i = s.begin; i < s.end; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(before[i]);
      const std::uint8_t a = static_cast<std::uint8_t>(after[i]);
      same = same && a == b;
      mirrored = mirrored && a == kMirrored[b];
    }
    Check(same || mirrored, "a strip mirrored in part");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static ConsoleCapture capture;
  console = &capture;
  static ScratchDir dir(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  scratch = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratch->Path("fax.tif");
  const std::string before(reinterpret_cast<const char*>(data), size);
  testing_support::WriteFile(path, before);
  std::string console;
  const int status = Run(path, &console);
  const std::string after = ReadFile(path);
  Check(after.size() == before.size(), "the file changed size");

  const Layout layout = Walk(before);
  if (!layout.tiff || size < 4) {
    Check(status == 1 && after == before, "a file that is no TIFF was not refused untouched");
    return 0;
  }
  Check(status == 0, "the run failed");
  const std::int64_t pages = CountedPages(console);
  Check(pages >= 0, "the run ended before the page count line");
  Check(pages <= kMostPages && static_cast<std::uint64_t>(pages) <= size,
        "more pages than the chain can hold");
  if (!Disjoint(layout)) return 0;

  Check(pages == layout.pages, "the page count differs from the chain's length");
  const std::vector<bool> changeable = Mask(size, layout.strips, layout.values);

  for (std::uint64_t i = 0; i < size; ++i)
    Check(after[i] == before[i] || changeable[i], "a byte changed outside the strips and values");
  CheckStrips(layout, before, after);
  const Image numbered(after);
  for (std::size_t i = 0; i < layout.pageNumbers.size(); ++i) {
    const std::uint64_t at = layout.pageNumbers[i].begin;
    Check(numbered.U16(at) == layout.pageOf[i] && numbered.U16(at + 2) == pages,
          "a PageNumber that is not page i of n");
  }

  std::string again;
  Check(Run(path, &again) == 0, "the second run failed");
  const std::string restored = ReadFile(path);
  const std::vector<bool> pageNumbers = Mask(size, layout.pageNumbers);
  for (std::uint64_t i = 0; i < size; ++i)
    Check(restored[i] == (pageNumbers[i] ? after[i] : before[i]),
          "a second run did not restore the file");
  return 0;
}
