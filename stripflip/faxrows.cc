#include "stripflip/faxrows.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "stripflip/mirror.h"

namespace {

// The code words of ITU-T T.4 (07/2003), first bit first, each list in
// the order of its table: the i-th word stands for first + i * step.
struct CodeSet {
  std::span<const char* const> words;
  std::uint16_t first;
  std::uint16_t step;
};

// For runs: Table 2/T.4, the terminating codes (runs of 0 to 63 pixels),
// and Table 3a/T.4, the make-up codes (64 to 1728), for white and for
// black; Table 3b/T.4, the extended make-up codes (1792 to 2560), which
// both colours share. A run is make-up codes, several for a run beyond
// 2560, then a terminating code.
constexpr const char* kWhiteTerminating[] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
constexpr const char* kWhiteMakeUp[] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
constexpr const char* kBlackTerminating[] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};
constexpr const char* kBlackMakeUp[] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};
constexpr const char* kExtendedMakeUp[] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Table 4/T.4 (Table 1/T.6), the two-dimensional mode codes: pass,
// horizontal, and vertical with a1 from three left of b1 (VL3) to three
// right of it (VR3). The extension code 0000001xxx, into uncompressed
// mode, is left out: it does not decode here.
constexpr std::uint16_t kPass = 0;
constexpr std::uint16_t kHorizontal = 1;
constexpr std::uint16_t kVertical0 = 5;  // kVertical0 + d: a1 = b1 + d
constexpr const char* kModes2D[] = {"0001", "001", "0000010", "000010", "010",
                                    "1",    "011", "000011",  "0000011"};

constexpr CodeSet kWhiteSets[] = {
    {kWhiteTerminating, 0, 1}, {kWhiteMakeUp, 64, 64}, {kExtendedMakeUp, 1792, 64}};
constexpr CodeSet kBlackSets[] = {
    {kBlackTerminating, 0, 1}, {kBlackMakeUp, 64, 64}, {kExtendedMakeUp, 1792, 64}};
constexpr CodeSet kModeSets[] = {{kModes2D, kPass, 1}};

// Every code above begins with at most 7 zeros; 8 or more begin an EOL
// (11 zeros and a one, after fill zeros) or nothing.
constexpr int kBuckets = 8;

constexpr int LengthOf(const char* bits) {
  int n = 0;
  while (bits[n] != '\0') ++n;
  return n;
}

constexpr int ZerosOf(const char* bits) {
  int n = 0;
  while (bits[n] == '0') ++n;
  return n;
}

// A code is looked up by its leading zeros, then by the bits after the
// first one: for z zeros, the next width[z] bits index the entries from
// start[z]. An entry holds a code's length in its top four bits and its
// value in the other twelve; 0 where no code begins so. For each z, the
// tables of T.4 have a code for every index or for none, so that whether
// bits begin a code is known from their leading zeros alone.
template <std::size_t N>
struct CodeTable {
  std::uint8_t width[kBuckets] = {};
  std::uint16_t start[kBuckets] = {};
  std::uint16_t entry[N] = {};
  // No code begins another, each fits an entry, and each z has a code for
  // every index or for none.
  bool sound = true;
};

// The widths a table needs for `sets`, and so its size.
struct Widths {
  int of[kBuckets] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::size_t size = 0;
};
constexpr Widths WidthsFor(std::span<const CodeSet> sets) {
  Widths w;
  for (const CodeSet& set : sets)
    for (const char* word : set.words) {
      const int z = ZerosOf(word);
      if (z < kBuckets && LengthOf(word) - z - 1 > w.of[z]) w.of[z] = LengthOf(word) - z - 1;
    }
  for (int z = 0; z < kBuckets; ++z) w.size += std::size_t{1} << w.of[z];
  return w;
}

template <std::size_t N>
constexpr CodeTable<N> TableFor(std::span<const CodeSet> sets) {
  CodeTable<N> t;
  const Widths w = WidthsFor(sets);
  std::size_t at = 0;
  for (int z = 0; z < kBuckets; ++z) {
    t.width[z] = static_cast<std::uint8_t>(w.of[z]);
    t.start[z] = static_cast<std::uint16_t>(at);
    at += std::size_t{1} << w.of[z];
  }
  for (const CodeSet& set : sets)
    for (std::size_t i = 0; i < set.words.size(); ++i) {
      const char* word = set.words[i];
      const std::size_t value = set.first + i * set.step;
      const int length = LengthOf(word);
      const int z = ZerosOf(word);
      if (z >= kBuckets || length > 15 || value > 0xFFF) {
        t.sound = false;
        continue;
      }
      std::size_t suffix = 0;
      for (int k = z + 1; k < length; ++k) {
        if (word[k] != '0' && word[k] != '1') t.sound = false;
        suffix = suffix << 1 | (word[k] == '1');
      }
      // Every index whose first bits are the word's.
      const int spare = t.width[z] - (length - z - 1);
      for (std::size_t k = 0; k < std::size_t{1} << spare; ++k) {
        std::uint16_t& e = t.entry[t.start[z] + (suffix << spare | k)];
        if (e != 0) t.sound = false;
        e = static_cast<std::uint16_t>(length << 12 | value);
      }
    }
  for (int z = 0; z < kBuckets; ++z) {
    std::size_t empty = 0;
    for (std::size_t k = 0; k < std::size_t{1} << t.width[z]; ++k)
      empty += t.entry[t.start[z] + k] == 0;
    if (empty != 0 && empty != std::size_t{1} << t.width[z]) t.sound = false;
  }
  return t;
}

constexpr auto kWhite = TableFor<WidthsFor(kWhiteSets).size>(kWhiteSets);
constexpr auto kBlack = TableFor<WidthsFor(kBlackSets).size>(kBlackSets);
constexpr auto kModes = TableFor<WidthsFor(kModeSets).size>(kModeSets);
static_assert(kWhite.sound && kBlack.sound && kModes.sound, "the code tables are not sound");

// The bits of the bytes, in the order asked for: a byte read
// least-significant bit first is its mirror read most-significant first.
class Bits {
 public:
  Bits(std::span<const std::uint8_t> bytes, BitOrder order)
      : begin_(bytes.data()),
        next_(begin_),
        end_(begin_ + bytes.size()),
        mirror_(order == BitOrder::kLsbFirst) {
    Fill();
  }
  // The bits to come, the next in the top bit; zeros past the end.
  std::uint64_t word() const { return word_; }
  // How many of those the bytes hold.
  unsigned held() const { return held_; }
  // Drops n bits, n <= held().
  void Skip(unsigned n) {
    word_ = n < 64 ? word_ << n : 0;
    held_ -= n;
    Fill();
  }
  // Drops the bits up to the next byte boundary: bytes come in whole.
  void Align() { Skip(held_ % 8); }
  // The bits read so far.
  std::size_t read() const { return 8 * static_cast<std::size_t>(next_ - begin_) - held_; }
  // The bytes of which a bit or more has been read.
  std::size_t touched() const { return (read() + 7) / 8; }

 private:
  void Fill() {
    for (; held_ <= 56 && next_ != end_; ++next_, held_ += 8)
      word_ |= std::uint64_t{mirror_ ? kMirrored[*next_] : *next_} << (56 - held_);
  }

  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  bool mirror_;
  std::uint64_t word_ = 0;
  unsigned held_ = 0;
};

// What reading a code, a run or a row came to.
enum class Step : std::uint8_t {
  kRead,     // read whole
  kEol,      // an EOL stood where the code would begin
  kEnd,      // the bytes ended first, or the row holds too many changes
  kInvalid,  // what stands there does not decode
};

// Fill zeros, then an EOL: 11 zeros or more and a one.
Step ReadEol(Bits* bits) {
  unsigned zeros = 0;
  while (bits->word() == 0) {
    if (bits->held() == 0) return Step::kEnd;
    zeros = std::min(zeros + bits->held(), 11u);
    bits->Skip(bits->held());
  }
  const unsigned z = static_cast<unsigned>(std::countl_zero(bits->word()));
  bits->Skip(z + 1);
  return zeros + z >= 11 ? Step::kEol : Step::kInvalid;
}

// Reads one code of `table` into *value. A code cut off by the end of the
// bytes is the end, not invalid.
template <std::size_t N>
Step ReadCode(Bits* bits, const CodeTable<N>& table, std::uint16_t* value) {
  const std::uint64_t word = bits->word();
  const unsigned z = static_cast<unsigned>(std::countl_zero(word));
  if (z >= kBuckets) return ReadEol(bits);
  const unsigned width = table.width[z];
  const std::uint16_t e = table.entry[table.start[z] + (word << (z + 1) >> (64 - width))];
  const unsigned length = e >> 12;
  if (e == 0) return Step::kInvalid;
  if (length > bits->held()) return Step::kEnd;
  bits->Skip(length);
  *value = e & 0xFFF;
  return Step::kRead;
}

// One run of a colour (0 white, 1 black): make-up codes, then a
// terminating code. The run may not reach past `room`. An EOL is told
// apart only where it begins the run.
Step ReadRun(Bits* bits, unsigned colour, std::uint32_t room, std::uint32_t* run) {
  std::uint32_t total = 0;
  for (bool first = true;; first = false) {
    std::uint16_t length = 0;
    const Step step =
        colour == 0 ? ReadCode(bits, kWhite, &length) : ReadCode(bits, kBlack, &length);
    if (step != Step::kRead) return step == Step::kEol && !first ? Step::kInvalid : step;
    total += length;
    if (total > room) return Step::kInvalid;
    if (length < 64) break;
  }
  *run = total;
  return Step::kRead;
}

// Most colour changes a row may hold here: more than a fax row of any
// standard width has.
constexpr std::uint32_t kMostChanges = 4096;

// A row's colour changes: where white turns black (even indexes) and
// black turns white (odd), ascending; then the width twice, where b1 and
// b2 fall on the row above when it has no change left.
struct Line {
  std::uint32_t count = 0;
  std::uint16_t at[kMostChanges + 2];

  // A run of length 0 takes back the change before it.
  bool Change(std::uint32_t pos) {
    if (count > 0 && at[count - 1] == pos) {
      --count;
      return true;
    }
    if (count == kMostChanges) return false;
    at[count++] = static_cast<std::uint16_t>(pos);
    return true;
  }
  void End(std::uint32_t width) { at[count] = at[count + 1] = static_cast<std::uint16_t>(width); }
};

// A row of runs, white first, to the width exactly: modified Huffman, as
// Group 3's one-dimensional rows and Compression 2 code them.
Step ReadRow1D(Bits* bits, Line* row, std::uint32_t width) {
  std::uint32_t a0 = 0;
  for (unsigned colour = 0; a0 < width; colour ^= 1) {
    std::uint32_t run = 0;
    const Step step = ReadRun(bits, colour, width - a0, &run);
    if (step == Step::kEol) return a0 == 0 && colour == 0 ? Step::kEol : Step::kInvalid;
    if (step != Step::kRead) return step;
    a0 += run;
    if (a0 < width && !row->Change(a0)) return Step::kEnd;
  }
  return Step::kRead;
}

// The horizontal mode's two runs from a0, the first of a0's colour. a1
// lies right of a0 (or at 0, where the row begins), and a2 right of a1
// unless a1 is at the row's end.
Step ReadHorizontal(Bits* bits, Line* row, std::int32_t* a0, unsigned colour, std::uint32_t width) {
  const std::uint32_t start = *a0 < 0 ? 0 : static_cast<std::uint32_t>(*a0);
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  Step step = ReadRun(bits, colour, width - start, &first);
  if (step == Step::kRead) step = ReadRun(bits, colour ^ 1, width - start - first, &second);
  if (step != Step::kRead) return step == Step::kEol ? Step::kInvalid : step;
  const std::uint32_t a1 = start + first;
  const std::uint32_t a2 = a1 + second;
  if ((first == 0 && *a0 >= 0) || (second == 0 && a1 < width)) return Step::kInvalid;
  if ((a1 < width && !row->Change(a1)) || (a2 < width && !row->Change(a2))) return Step::kEnd;
  *a0 = static_cast<std::int32_t>(a2);
  return Step::kRead;
}

// A row coded against the row above (T.4 4.2, T.6 2.2): a0 starts on an
// imaginary white element before the row; b1 is the first change on the
// row above right of a0 to the colour opposite a0's, b2 the change after
// it. Pass mode moves a0 to b2, vertical mode puts a1 near b1,
// horizontal mode gives two runs.
Step ReadRow2D(Bits* bits, const Line& above, Line* row, std::uint32_t width) {
  const std::int32_t end = static_cast<std::int32_t>(width);
  std::int32_t a0 = -1;
  unsigned colour = 0;
  std::uint32_t i = 0;  // b1's index in the row above
  while (a0 < end) {
    // A vertical mode may put a0 left of the b1 found last, so that the
    // change before it becomes b1; none before that can.
    if (i > 0) --i;
    while (above.at[i] < width && (above.at[i] <= a0 || (i & 1) != colour)) ++i;
    const std::int32_t b1 = above.at[i];
    const std::int32_t b2 = b1 < end ? above.at[i + 1] : end;
    std::uint16_t mode = 0;
    const Step step = ReadCode(bits, kModes, &mode);
    if (step == Step::kEol) return a0 < 0 ? Step::kEol : Step::kInvalid;
    if (step != Step::kRead) return step;
    if (mode == kPass) {
      if (b2 >= end) return Step::kInvalid;
      a0 = b2;
    } else if (mode == kHorizontal) {
      const Step run = ReadHorizontal(bits, row, &a0, colour, width);
      if (run != Step::kRead) return run;
    } else {
      const std::int32_t a1 = b1 + mode - kVertical0;
      if (a1 <= a0 || a1 > end) return Step::kInvalid;
      if (a1 < end && !row->Change(static_cast<std::uint32_t>(a1))) return Step::kEnd;
      a0 = a1;
      colour ^= 1;
    }
  }
  return Step::kRead;
}

// The next row as the compression codes it. kEol: the block ended.
Step ReadRow(Bits* bits, const FaxCoding& coding, const Line& above, Line* row) {
  switch (coding.compression) {
    case kCompressionCcittRle: {
      const Step step = ReadRow1D(bits, row, coding.width);
      if (step == Step::kRead) bits->Align();
      return step == Step::kEol ? Step::kInvalid : step;
    }
    case kCompressionCcittT4: {
      // Each row follows an EOL; with two-dimensional coding, a bit after
      // the EOL tells how the row is coded, 1 for one-dimensionally.
      const Step eol = ReadEol(bits);
      if (eol != Step::kEol) return eol;
      bool twoD = false;
      if (coding.options & kT4TwoDimensional) {
        if (bits->held() == 0) return Step::kEnd;
        twoD = bits->word() >> 63 == 0;
        bits->Skip(1);
      }
      return twoD ? ReadRow2D(bits, above, row, coding.width) : ReadRow1D(bits, row, coding.width);
    }
    default: {
      // EOFB, the end of a Group 4 block, is two EOLs.
      const Step step = ReadRow2D(bits, above, row, coding.width);
      return step == Step::kEol ? ReadEol(bits) : step;
    }
  }
}

// Below a white row, a white row of Group 4 is V0 alone: a single 1 at
// b1, the row's end. Such rows, most of a page's margins, are counted 64
// at a time, at most `most` of them.
std::uint32_t ReadWhiteRows(Bits* bits, std::size_t most) {
  const unsigned ones = static_cast<unsigned>(std::countl_one(bits->word()));
  const unsigned rows = static_cast<unsigned>(std::min<std::size_t>(ones, most));
  bits->Skip(rows);
  return rows;
}

}  // namespace

RowsRead ReadRows(std::span<const std::uint8_t> bytes, const FaxCoding& coding, BitOrder order,
                  std::size_t enough) {
  if ((coding.compression != kCompressionCcittRle && coding.compression != kCompressionCcittT4 &&
       coding.compression != kCompressionCcittT6) ||
      coding.width == 0 || coding.width > 0xFFFF)
    return {RowsRead::kUnsupported, 0, 0};
  Bits bits(bytes, order);
  // The row above the first is white.
  Line lines[2];
  Line* above = &lines[0];
  Line* row = &lines[1];
  above->End(coding.width);
  std::uint32_t rows = 0;
  for (;;) {
    if (coding.compression == kCompressionCcittT6 && above->count == 0) {
      // As many as the rows read one at a time would take, up to the
      // first that reads a bit of byte `enough`.
      const std::size_t most = enough > bytes.size()
                                   ? SIZE_MAX
                                   : 8 * (std::max<std::size_t>(enough, 1) - 1) - bits.read() + 1;
      const std::uint32_t white = ReadWhiteRows(&bits, most);
      rows += white;
      if (white == most) return {RowsRead::kRows, rows, bits.touched()};
      if (white > 0) continue;
    }
    row->count = 0;
    const Step step = ReadRow(&bits, coding, *above, row);
    if (step == Step::kInvalid) return {RowsRead::kInvalid, rows, bits.touched()};
    if (step != Step::kRead)
      return {rows > 0 ? RowsRead::kRows : RowsRead::kTooShort, rows, bits.touched()};
    ++rows;
    if (bits.touched() >= enough) return {RowsRead::kRows, rows, bits.touched()};
    row->End(coding.width);
    std::swap(above, row);
  }
}
