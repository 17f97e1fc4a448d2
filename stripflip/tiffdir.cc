#include "stripflip/tiffdir.h"

#include <cstring>
#include <string_view>

#include "stripflip/minmax.h"
#include "stripflip/report.h"

namespace {

// The directory at hand as the file holds it: its entry count, its
// entries and its next-directory offset. One read of kDirectoryRead bytes
// takes in a fax page's directory whole; a larger one takes a second.
constexpr std::uint32_t kMaxEntries = 65535;
constexpr std::uint32_t kDirectoryRead = 512;
std::uint16_t DirEntries;
std::uint8_t DirBuf[2 + kMaxEntries * kEntrySize + 4];
std::uint8_t* const DirBytes = DirBuf + 2;  // the first entry
std::uint64_t DirAt;         // file position of the first entry
std::uint32_t EntriesWhole;  // entries that were read whole
bool NextWhole;              // the next-directory offset was read whole

std::uint8_t Buf[kChunkSize];
// The file's size when the pass began. Another process may cut the file
// meanwhile: a strip is written back only as far as it was read, so the
// file never grows back.
std::uint64_t FileSize;

// What the directory entries, strip arrays and strips handled in this pass
// take up of the file; none passes FileSize (see BeginPass).
std::uint64_t EntryBytes;
std::uint64_t ArrayBytes;
std::uint64_t StripBytes;

// Adds `bytes` to a sum of the pass, or returns false when that would take
// it past the file's size: then some of what it counts overlap.
bool Charge(std::uint64_t* sum, std::uint64_t bytes) {
  if (*sum > FileSize || bytes > FileSize - *sum) return false;
  *sum += bytes;
  return true;
}

// Reads the directory at the file position into DirBuf, as far as the
// file goes: its count, its entries and its next-directory offset.
DirResult ReadDirectory(FileHandle f) {
  EntriesWhole = 0;
  NextWhole = false;
  DirEntries = 0;
  const std::uint64_t at = SeekChecked(f, 0, FILE_CURRENT);
  std::uint32_t got = ReadChecked(f, DirBuf, kDirectoryRead);
  if (got < 2) return DirResult::kNone;
  DirEntries = static_cast<std::uint16_t>(GetLE16(DirBuf));
  DirAt = at + 2;
  const std::uint64_t inside = DirAt < FileSize ? FileSize - DirAt : 0;
  const std::uint32_t whole = 2 + kEntrySize * DirEntries + 4;
  if (!Charge(&EntryBytes, Min(kEntrySize * DirEntries, static_cast<std::int64_t>(inside))))
    return DirResult::kOverlaps;
  if (got == kDirectoryRead && whole > got) got += ReadChecked(f, DirBuf + got, whole - got);
  EntriesWhole = Min((got - 2) / kEntrySize, DirEntries);
  NextWhole = got >= whole;
  return DirResult::kHandled;
}

// Leaves the file position after the entries read whole, where the
// directory procedures return it.
void SeekPastEntries(FileHandle f) {
  SeekChecked(f, static_cast<std::int64_t>(DirAt + kEntrySize * EntriesWhole), FILE_BEGIN);
}

// Writes entry i of the directory back to the file.
void WriteEntry(FileHandle f, std::uint32_t i, const TDirEntry& entry) {
  std::uint8_t* bytes = DirBytes + kEntrySize * i;
  EncodeEntry(entry, bytes);
  SeekChecked(f, static_cast<std::int64_t>(DirAt + kEntrySize * i), FILE_BEGIN);
  WriteChecked(f, bytes, kEntrySize);
}

// The working values of one directory, as the first console line shows them.
std::int32_t FillOrder;
std::int64_t StripOffsets;
std::int64_t StripByteCounts;

// The values of a StripOffsets or StripByteCounts entry: inline in the
// value field when they fit in four bytes, else an array in the file,
// read through a window that holds the arrays of real pages whole, so
// that each is read once. No member initialisers: DescribeArray sets
// every field before use.
struct StripArray {
  std::uint32_t count;
  std::uint32_t width;  // 2 for SHORT, 4 for LONG
  bool inlined;
  std::uint32_t field;  // the value field, as its four bytes read little-endian
  std::uint32_t first;  // index of window[0]
  std::uint32_t held;   // values in the window
  std::uint8_t window[64 * 1024];
};
StripArray offsetArray;
StripArray countArray;

// A single value: a SHORT lies in the first two bytes of the field, any
// other type is taken as the whole signed field.
std::int32_t SingleValue(const TDirEntry& e) {
  if (e.FieldType == kTypeShort) return static_cast<std::uint16_t>(e.Value & 0xFFFF);
  return e.Value;
}

bool DescribeArray(const TDirEntry& e, StripArray* a) {
  if (e.FieldType == kTypeShort)
    a->width = 2;
  else if (e.FieldType == kTypeLong)
    a->width = 4;
  else
    return false;
  if (e.Count < 1) return false;
  a->count = static_cast<std::uint32_t>(e.Count);
  a->inlined = static_cast<std::uint64_t>(a->count) * a->width <= 4;
  a->field = static_cast<std::uint32_t>(e.Value);
  a->first = 0;
  a->held = 0;
  return true;
}

// The bytes an array takes up in the file: none when it is in the entry.
std::uint64_t ArrayBytesOf(const StripArray& a) {
  return a.inlined ? 0 : static_cast<std::uint64_t>(a.count) * a.width;
}

bool ArrayInsideFile(const StripArray& a) {
  return a.inlined || std::uint64_t{a.field} + ArrayBytesOf(a) <= FileSize;
}

// Value i of an array that lies inside the file. Moves the file position.
std::uint32_t ArrayValue(FileHandle f, StripArray* a, std::uint32_t i) {
  if (a->inlined) return a->width == 2 ? (a->field >> (16 * i)) & 0xFFFF : a->field;
  if (i < a->first || i >= a->first + a->held) {
    std::uint32_t n = Min(a->count - i, sizeof a->window / a->width);
    SeekChecked(f, a->field + static_cast<std::int64_t>(i) * a->width, FILE_BEGIN);
    std::uint32_t got = ReadChecked(f, a->window, n * a->width);
    a->first = i;
    a->held = got / a->width;
    if (a->held == 0) return 0;  // cut short under us: no strip here
  }
  const std::uint8_t* p = a->window + (i - a->first) * a->width;
  return a->width == 2 ? GetLE16(p) : GetLE32(p);
}

// Charges the strip at `pos`, inside the file, as far as it lies inside;
// false when it overlaps strips before it.
bool ChargeStrip(std::int64_t pos, std::int64_t count) {
  return Charge(&StripBytes,
                static_cast<std::uint64_t>(Min(count, static_cast<std::int64_t>(FileSize) - pos)));
}

// Mirrors `count` bytes from `pos`, clipped at the end of the file.
// Returns false when not every byte was there.
bool MirrorStrip(FileHandle f, std::int64_t pos, std::int64_t count) {
  const std::int64_t start = pos;
  std::int64_t left = Min(count, static_cast<std::int64_t>(FileSize) - pos);
  while (left >= 1) ReverseAt(f, &pos, &left);
  return pos == start + count;
}

// A page's first two console lines go out together, in one write, once
// the second is known: nothing is done between them.
LineText Report;

void SayFirstLine(const TDirEntry* strips) {
  Report.length = 0;
  AddText(&Report, "FillOrder ");
  AddNumber(&Report, FillOrder);
  AddText(&Report, " StripOffsets ");
  AddNumber(&Report, StripOffsets);
  AddText(&Report, " StripByteCounts ");
  AddNumber(&Report, StripByteCounts);
  if (strips != nullptr) {
    AddText(&Report, " in ");
    AddNumber(&Report, strips->Count);
    AddText(&Report, " strips");
  }
  AddText(&Report, "\r\n");
}

void SaySecondLine(std::string_view text) {
  AddText(&Report, text);
  Say(View(Report));
}

void SaySecondLine(std::string_view text, std::int64_t number) {
  AddText(&Report, text);
  AddNumber(&Report, number);
  Say(View(Report));
}

// "Warning: 1 strip lies ..." or "Warning: 3 strips lie ...".
void SayStripCount(std::string_view before, std::int64_t n, std::string_view one,
                   std::string_view many) {
  SayNumber(before, n, n == 1 ? one : many);
}

// The test that comes first for every directory.
bool FillOrderUsable() {
  if (FillOrder >= 1 && FillOrder <= 2) return true;
  SaySecondLine("Warning: unsupported FillOrder ", FillOrder);
  return false;
}

// One strip whose offset and length stand in the value fields.
void ProcessStrip(FileHandle f, const TDirEntry& offsets, const TDirEntry& counts) {
  StripOffsets = SingleValue(offsets);
  StripByteCounts = SingleValue(counts);
  SayFirstLine(nullptr);
  if (!FillOrderUsable()) return;
  if (StripByteCounts < 1) {
    SaySecondLine("Warning: StripByteCounts < 1");
    return;
  }
  if (StripOffsets < 1) {
    SaySecondLine("Warning: StripOffsets < 1");
    return;
  }
  if (static_cast<std::uint64_t>(StripOffsets) >= FileSize) {
    SaySecondLine("Warning: strip lies outside the file");
    return;
  }
  if (!ChargeStrip(StripOffsets, StripByteCounts)) {
    SaySecondLine("Warning: strips overlap - strip left alone");
    return;
  }
  SaySecondLine("Reverting FillOrder at offset ", StripOffsets);
  if (!MirrorStrip(f, StripOffsets, StripByteCounts))
    Say("Warning: strip runs past the end of the file");
}

// Several strips, their offsets and lengths in two arrays of equal count.
void ProcessStripArrays(FileHandle f, const TDirEntry& offsets, const TDirEntry& counts) {
  StripArray* const offs = &offsetArray;
  StripArray* const cnts = &countArray;
  const bool usable =
      DescribeArray(offsets, offs) && DescribeArray(counts, cnts) && offs->count == cnts->count;
  if (!usable) {
    StripOffsets = offsets.Value;
    StripByteCounts = counts.Value;
    SayFirstLine(nullptr);
    if (FillOrderUsable()) SaySecondLine("Warning: StripOffsets and StripByteCounts do not match");
    return;
  }
  const bool inside = ArrayInsideFile(*offs) && ArrayInsideFile(*cnts);
  const bool apart = inside && Charge(&ArrayBytes, ArrayBytesOf(*offs) + ArrayBytesOf(*cnts));
  StripOffsets = 0;
  StripByteCounts = 0;
  if (apart) {
    StripOffsets = ArrayValue(f, offs, 0);
    for (std::uint32_t i = 0; i < cnts->count; ++i) StripByteCounts += ArrayValue(f, cnts, i);
  }
  SayFirstLine(&offsets);
  if (!FillOrderUsable()) return;
  if (!inside) {
    SaySecondLine("Warning: strip arrays lie outside the file");
    return;
  }
  if (!apart) {
    SaySecondLine("Warning: strip arrays overlap - strips left alone");
    return;
  }
  if (StripByteCounts < 1) {
    SaySecondLine("Warning: StripByteCounts < 1");
    return;
  }
  AddText(&Report, "Reverting FillOrder in ");
  AddNumber(&Report, offs->count);
  SaySecondLine(" strips from offset ", StripOffsets);

  std::int64_t outside = 0;
  std::int64_t overlapping = 0;
  for (std::uint32_t i = 0; i < offs->count; ++i) {
    const std::int64_t pos = ArrayValue(f, offs, i);
    const std::int64_t count = ArrayValue(f, cnts, i);
    if (count < 1) continue;
    if (pos < 1 || static_cast<std::uint64_t>(pos) >= FileSize)
      ++outside;
    else if (!ChargeStrip(pos, count))
      ++overlapping;
    else if (!MirrorStrip(f, pos, count))
      ++outside;
  }
  if (outside > 0)
    SayStripCount("Warning: ", outside, " strip lies wholly or partly outside the file",
                  " strips lie wholly or partly outside the file");
  if (overlapping > 0)
    SayStripCount("Warning: strips overlap - ", overlapping, " strip left alone",
                  " strips left alone");
}

// Switches every FillOrder entry of 1 or 2 and writes it back; the value
// shown is the last entry's, as it was read.
void SwitchFillOrders(FileHandle f) {
  for (std::uint32_t i = 0; i < EntriesWhole; ++i) {
    TDirEntry e = DecodeEntry(DirBytes + kEntrySize * i);
    if (e.Tag != kTagFillOrder || (e.Value != 1 && e.Value != 2)) continue;
    e.Value = 3 - e.Value;
    WriteEntry(f, i, e);
  }
}

}  // namespace

TDirEntry DecodeEntry(const std::uint8_t* bytes) {
  return TDirEntry{static_cast<std::uint16_t>(GetLE16(bytes)),
                   static_cast<std::uint16_t>(GetLE16(bytes + 2)),
                   static_cast<std::int32_t>(GetLE32(bytes + 4)),
                   static_cast<std::int32_t>(GetLE32(bytes + 8))};
}

void EncodeEntry(const TDirEntry& entry, std::uint8_t* bytes) {
  PutLE16(bytes, entry.Tag);
  PutLE16(bytes + 2, entry.FieldType);
  PutLE32(bytes + 4, static_cast<std::uint32_t>(entry.Count));
  PutLE32(bytes + 8, static_cast<std::uint32_t>(entry.Value));
}

void BeginPass(FileHandle f) {
  const std::uint64_t at = SeekChecked(f, 0, FILE_CURRENT);
  FileSize = SeekChecked(f, 0, FILE_END);
  SeekChecked(f, static_cast<std::int64_t>(at), FILE_BEGIN);
  EntryBytes = 0;
  ArrayBytes = 0;
  StripBytes = 0;
}

DirResult ProcessFileDir(FileHandle f) {
  FillOrder = 0;
  StripOffsets = 0;
  StripByteCounts = 0;
  const DirResult read = ReadDirectory(f);
  if (read != DirResult::kHandled) return read;
  TDirEntry offsets{};
  TDirEntry counts{};
  // All four bytes count: 01 00 01 00 is no FillOrder of 1. A later entry
  // with the same tag replaces the value of an earlier one.
  for (std::uint32_t i = 0; i < EntriesWhole; ++i) {
    const TDirEntry e = DecodeEntry(DirBytes + kEntrySize * i);
    if (e.Tag == kTagStripOffsets) offsets = e;
    if (e.Tag == kTagStripByteCounts) counts = e;
    if (e.Tag == kTagFillOrder) FillOrder = e.Value;
  }
  if (offsets.Count > 1 || counts.Count > 1)
    ProcessStripArrays(f, offsets, counts);
  else
    ProcessStrip(f, offsets, counts);
  SwitchFillOrders(f);
  if (EntriesWhole < DirEntries) Say("Warning: directory runs past the end of the file");
  SeekPastEntries(f);
  return DirResult::kHandled;
}

DirResult SetPageNumber(FileHandle f, std::int32_t L) {
  const DirResult read = ReadDirectory(f);
  if (read != DirResult::kHandled) return read;
  for (std::uint32_t i = 0; i < EntriesWhole; ++i) {
    TDirEntry e = DecodeEntry(DirBytes + kEntrySize * i);
    // Only two SHORTs stand in the value field; of any other shape the
    // field is an offset, and writing the page there would break the file.
    if (e.Tag != kTagPageNumber || e.FieldType != kTypeShort || e.Count != 2) continue;
    e.Value = L;
    WriteEntry(f, i, e);
  }
  SeekPastEntries(f);
  return DirResult::kHandled;
}

bool NextDirOffset(std::int32_t* offset) {
  if (!NextWhole) return false;
  *offset = static_cast<std::int32_t>(GetLE32(DirBytes + kEntrySize * DirEntries));
  return true;
}

// Sixteen bytes as one value, for the compiler's vector instructions
// where the processor has them and plain ones where it has not.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

void MirrorBytes(std::uint8_t* p, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 x;
    std::memcpy(&x, p + i, 16);
    // Neighbouring bits, then pairs, then nibbles change places.
    x = (x >> 1 & 0x55) | (x & 0x55) << 1;
    x = (x >> 2 & 0x33) | (x & 0x33) << 2;
    x = x >> 4 | x << 4;
    std::memcpy(p + i, &x, 16);
  }
  for (; i < n; ++i) p[i] = Reverse[p[i]];
}

void ReverseAt(FileHandle f, std::int64_t* Pos, std::int64_t* Count) {
  const std::int64_t actual = Min(*Count, kChunkSize);
  SeekChecked(f, *Pos, FILE_BEGIN);
  const std::uint32_t got = ReadChecked(f, Buf, static_cast<std::uint32_t>(actual));
  MirrorBytes(Buf, got);
  SeekChecked(f, *Pos, FILE_BEGIN);
  WriteChecked(f, Buf, got);
  *Pos += got;
  *Count = got < actual ? 0 : *Count - actual;
}
