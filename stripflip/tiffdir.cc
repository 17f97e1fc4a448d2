#include "stripflip/tiffdir.h"

#include <string_view>

#include "platform/console.h"
#include "stripflip/minmax.h"
#include "stripflip/report.h"

namespace {

std::uint16_t DirEntries;
TDirEntry DirEntry;
std::uint8_t Buf[kChunkSize];
std::uint64_t LastPos;
std::uint64_t FileSize;  // the file never changes size, but is read per directory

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

// Reads the entry count at the file position into DirEntries and charges
// the entries that lie inside the file: kOverlaps, with nothing charged,
// when the directories of the pass would add up to more than the file.
enum class Count { kRead, kCut, kOverlaps };
Count ReadCount(FileHandle f) {
  DirEntries = 0;
  if (ReadChecked(f, &DirEntries, sizeof DirEntries) < sizeof DirEntries) {
    DirEntries = 0;
    return Count::kCut;
  }
  const std::uint64_t at = SeekChecked(f, 0, FILE_CURRENT);
  const std::uint64_t inside = at < FileSize ? FileSize - at : 0;
  const std::uint64_t bytes = std::uint64_t{12} * DirEntries;
  return Charge(&EntryBytes, Min(bytes, inside)) ? Count::kRead : Count::kOverlaps;
}

// The file's size, read with the position kept.
void ReadFileSize(FileHandle f) {
  const std::uint64_t at = SeekChecked(f, 0, FILE_CURRENT);
  FileSize = SeekChecked(f, 0, FILE_END);
  SeekChecked(f, static_cast<std::int64_t>(at), FILE_BEGIN);
}

// The working values of one directory, as the first console line shows them.
std::int32_t FillOrder;
std::int64_t StripOffsets;
std::int64_t StripByteCounts;

// The values of a StripOffsets or StripByteCounts entry: inline in the
// value field when they fit in four bytes, else an array in the file,
// read through a small window. No member initialisers: DescribeArray sets
// every field before use.
struct StripArray {
  std::uint32_t count;
  std::uint32_t width;  // 2 for SHORT, 4 for LONG
  bool inlined;
  std::int32_t field;
  std::uint32_t first;  // index of window[0]
  std::uint32_t held;   // values in the window
  std::uint8_t window[4096];
};
StripArray offsetArray;
StripArray countArray;

// Reads the entries and switches FillOrder in place as it goes. Returns
// false when the directory runs past the end of the file: the entries read
// whole have been acted on, nothing more.
bool ReadEntries(FileHandle f, TDirEntry* offsets, TDirEntry* counts) {
  for (std::uint32_t i = 0; i < DirEntries; ++i) {
    if (ReadChecked(f, &DirEntry, sizeof DirEntry) < sizeof DirEntry) return false;
    switch (DirEntry.Tag) {
      case kTagStripOffsets:
        *offsets = DirEntry;
        break;
      case kTagStripByteCounts:
        *counts = DirEntry;
        break;
      case kTagFillOrder:
        // All four bytes count: 01 00 01 00 is no FillOrder of 1.
        FillOrder = DirEntry.Value;
        if (DirEntry.Value == 1)
          DirEntry.Value = 2;
        else if (DirEntry.Value == 2)
          DirEntry.Value = 1;
        SeekChecked(f, -static_cast<std::int64_t>(sizeof DirEntry), FILE_CURRENT);
        WriteChecked(f, &DirEntry, sizeof DirEntry);
        break;
      default:
        break;
    }
  }
  return true;
}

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
  a->field = e.Value;
  a->first = 0;
  a->held = 0;
  return true;
}

// The bytes an array takes up in the file: none when it is in the entry.
std::uint64_t ArrayBytesOf(const StripArray& a) {
  return a.inlined ? 0 : static_cast<std::uint64_t>(a.count) * a.width;
}

bool ArrayInsideFile(const StripArray& a) {
  if (a.inlined) return true;
  std::uint64_t start = static_cast<std::uint32_t>(a.field);
  return start + ArrayBytesOf(a) <= FileSize;
}

// Value i of an array that lies inside the file. Moves the file position.
std::uint32_t ArrayValue(FileHandle f, StripArray* a, std::uint32_t i) {
  const std::uint8_t* p;
  if (a->inlined) {
    p = reinterpret_cast<const std::uint8_t*>(&a->field) + i * a->width;
  } else {
    if (i < a->first || i >= a->first + a->held) {
      std::uint32_t n = Min(a->count - i, sizeof a->window / a->width);
      SeekChecked(f, static_cast<std::uint32_t>(a->field) + static_cast<std::int64_t>(i) * a->width,
                  FILE_BEGIN);
      std::uint32_t got = ReadChecked(f, a->window, n * a->width);
      a->first = i;
      a->held = got / a->width;
      if (a->held == 0) return 0;  // cut short under us: no strip here
    }
    p = a->window + (i - a->first) * a->width;
  }
  if (a->width == 2) return static_cast<std::uint32_t>(p[0] | p[1] << 8);
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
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

void SayFirstLine(const TDirEntry* strips) {
  LineText line;
  AddText(&line, "FillOrder ");
  AddNumber(&line, FillOrder);
  AddText(&line, " StripOffsets ");
  AddNumber(&line, StripOffsets);
  AddText(&line, " StripByteCounts ");
  AddNumber(&line, StripByteCounts);
  if (strips != nullptr) {
    AddText(&line, " in ");
    AddNumber(&line, strips->Count);
    AddText(&line, " strips");
  }
  Say(View(line));
}

// A console line with a number inside.
void SayCounted(std::string_view before, std::int64_t n, std::string_view after) {
  LineText line;
  AddText(&line, before);
  AddNumber(&line, n);
  AddText(&line, after);
  Say(View(line));
}

// The test that comes first for every directory.
bool FillOrderUsable() {
  if (FillOrder >= 1 && FillOrder <= 2) return true;
  SayNumber("Warning: unsupported FillOrder ", FillOrder);
  return false;
}

// One strip whose offset and length stand in the value fields.
void ProcessStrip(FileHandle f, const TDirEntry& offsets, const TDirEntry& counts) {
  StripOffsets = SingleValue(offsets);
  StripByteCounts = SingleValue(counts);
  SayFirstLine(nullptr);
  if (!FillOrderUsable()) return;
  if (StripByteCounts < 1) {
    Say("Warning: StripByteCounts < 1");
    return;
  }
  if (StripOffsets < 1) {
    Say("Warning: StripOffsets < 1");
    return;
  }
  if (static_cast<std::uint64_t>(StripOffsets) >= FileSize) {
    Say("Warning: strip lies outside the file");
    return;
  }
  if (!ChargeStrip(StripOffsets, StripByteCounts)) {
    Say("Warning: strips overlap - strip left alone");
    return;
  }
  SayNumber("Reverting FillOrder at offset ", StripOffsets);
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
    if (FillOrderUsable()) Say("Warning: StripOffsets and StripByteCounts do not match");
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
    Say("Warning: strip arrays lie outside the file");
    return;
  }
  if (!apart) {
    Say("Warning: strip arrays overlap - strips left alone");
    return;
  }
  if (StripByteCounts < 1) {
    Say("Warning: StripByteCounts < 1");
    return;
  }
  LineText line;
  AddText(&line, "Reverting FillOrder in ");
  AddNumber(&line, offs->count);
  AddText(&line, " strips from offset ");
  AddNumber(&line, StripOffsets);
  Say(View(line));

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
  if (outside > 0) SayCounted("Warning: ", outside, " strips lie wholly or partly outside the file");
  if (overlapping > 0) SayCounted("Warning: strips overlap - ", overlapping, " strips left alone");
}

}  // namespace

void BeginPass() {
  EntryBytes = 0;
  ArrayBytes = 0;
  StripBytes = 0;
}

bool ProcessFileDir(FileHandle f) {
  FillOrder = 0;
  StripOffsets = 0;
  StripByteCounts = 0;
  TDirEntry offsets{};
  TDirEntry counts{};
  ReadFileSize(f);
  const Count count = ReadCount(f);
  if (count == Count::kOverlaps) return false;
  const bool whole = count == Count::kRead && ReadEntries(f, &offsets, &counts);
  LastPos = SeekChecked(f, 0, FILE_CURRENT);
  if (offsets.Count > 1 || counts.Count > 1)
    ProcessStripArrays(f, offsets, counts);
  else
    ProcessStrip(f, offsets, counts);
  if (!whole) Say("Warning: directory runs past the end of the file");
  SeekChecked(f, static_cast<std::int64_t>(LastPos), FILE_BEGIN);
  return true;
}

void ReverseAt(FileHandle f, std::int64_t* Pos, std::int64_t* Count) {
  const std::int64_t actual = Min(*Count, kChunkSize);
  SeekChecked(f, *Pos, FILE_BEGIN);
  const std::uint32_t got = ReadChecked(f, Buf, static_cast<std::uint32_t>(actual));
#pragma GCC unroll 8
  for (std::uint32_t i = 0; i < got; ++i) Buf[i] = Reverse[Buf[i]];
  SeekChecked(f, *Pos, FILE_BEGIN);
  WriteChecked(f, Buf, got);
  *Pos += got;
  *Count = got < actual ? 0 : *Count - actual;
}

bool SetPageNumber(FileHandle f, std::int32_t L) {
  ReadFileSize(f);
  const Count count = ReadCount(f);
  if (count == Count::kOverlaps) return false;
  for (std::uint32_t i = 0; i < DirEntries; ++i) {
    if (ReadChecked(f, &DirEntry, sizeof DirEntry) < sizeof DirEntry) return true;
    // Only two SHORTs stand in the value field; of any other shape the
    // field is an offset, and writing the page there would break the file.
    if (DirEntry.Tag != kTagPageNumber || DirEntry.FieldType != kTypeShort || DirEntry.Count != 2)
      continue;
    DirEntry.Value = L;
    SeekChecked(f, -static_cast<std::int64_t>(sizeof DirEntry), FILE_CURRENT);
    WriteChecked(f, &DirEntry, sizeof DirEntry);
  }
  return true;
}
