#include "stripflip/pass.h"

#include <algorithm>
#include <string_view>

#include "stripflip/mirror.h"

namespace {

// One read of this many bytes takes in a fax page's directory whole; a
// larger one takes a second.
constexpr std::size_t kDirectoryRead = 512;

// A single value: a SHORT lies in the first two bytes of the field, any
// other type is taken as the whole signed field.
std::int64_t SingleValue(const DirEntry& e) {
  if (e.type == kTypeShort) return static_cast<std::uint16_t>(e.value & 0xFFFF);
  return e.value;
}

bool DescribeArray(const DirEntry& e, StripArray* a) {
  if (e.type == kTypeShort)
    a->width = 2;
  else if (e.type == kTypeLong)
    a->width = 4;
  else
    return false;
  if (e.count < 1) return false;
  a->count = static_cast<std::uint32_t>(e.count);
  a->inlined = static_cast<std::uint64_t>(a->count) * a->width <= 4;
  a->field = static_cast<std::uint32_t>(e.value);
  a->first = 0;
  a->held = 0;
  return true;
}

// The bytes an array takes up in the file: none when it is in the entry.
std::uint64_t ArrayBytesOf(const StripArray& a) {
  return a.inlined ? 0 : std::uint64_t{a.count} * a.width;
}

}  // namespace

bool Pass::Begin() {
  entryBytes_ = 0;
  arrayBytes_ = 0;
  stripBytes_ = 0;
  return file_->Size(&fileSize_);
}

// Adds `bytes` to a sum of the pass, or returns false when that would take
// it past the file's size: then some of what it counts overlap.
bool Pass::Charge(std::uint64_t* sum, std::uint64_t bytes) const {
  if (*sum > fileSize_ || bytes > fileSize_ - *sum) return false;
  *sum += bytes;
  return true;
}

// Charges the strip at `pos`, inside the file, as far as it lies inside;
// false when it overlaps strips before it.
bool Pass::ChargeStrip(std::uint64_t pos, std::uint64_t count) {
  return Charge(&stripBytes_, std::min(count, fileSize_ - pos));
}

// Reads the directory at `offset` into directory_, as far as the file
// goes: its count, its entries and its link.
DirResult Pass::ReadDirectory(std::uint64_t offset) {
  Directory& d = directory_;
  d.entryCount = 0;
  d.entriesWhole = 0;
  d.linkWhole = false;
  std::size_t got = 0;
  if (!file_->Read(offset, d.bytes, kDirectoryRead, &got)) return DirResult::kFailed;
  if (got < 2) return DirResult::kNone;
  d.entryCount = GetLE16(d.bytes);
  d.entriesAt = offset + 2;
  const std::uint64_t inside = d.entriesAt < fileSize_ ? fileSize_ - d.entriesAt : 0;
  if (!Charge(&entryBytes_, std::min<std::uint64_t>(kEntrySize * d.entryCount, inside)))
    return DirResult::kOverlaps;
  const std::size_t whole = 2 + kEntrySize * d.entryCount + 4;
  if (got == kDirectoryRead && whole > got) {
    std::size_t more = 0;
    if (!file_->Read(offset + got, d.bytes + got, whole - got, &more)) return DirResult::kFailed;
    got += more;
  }
  d.entriesWhole = std::min<std::uint32_t>((got - 2) / kEntrySize, d.entryCount);
  d.linkWhole = got >= whole;
  return DirResult::kHandled;
}

// Writes entry i of the directory back to the file.
bool Pass::WriteEntry(std::uint32_t i, const DirEntry& entry) {
  std::uint8_t* bytes = directory_.bytes + 2 + kEntrySize * i;
  EncodeEntry(entry, bytes);
  return file_->Write(directory_.entriesAt + kEntrySize * i, bytes, kEntrySize);
}

bool Pass::NextLink(std::uint32_t* link) const {
  if (!directory_.linkWhole) return false;
  *link = directory_.Link();
  return true;
}

// Value i of an array that lies inside the file.
bool Pass::ArrayValue(StripArray* a, std::uint32_t i, std::uint32_t* value) {
  if (a->inlined) {
    *value = a->width == 2 ? (a->field >> (16 * i)) & 0xFFFF : a->field;
    return true;
  }
  if (i < a->first || i >= a->first + a->held) {
    const std::uint32_t n = std::min<std::uint32_t>(a->count - i, sizeof a->window / a->width);
    std::size_t got = 0;
    if (!file_->Read(a->field + std::uint64_t{i} * a->width, a->window, n * a->width, &got))
      return false;
    a->first = i;
    a->held = static_cast<std::uint32_t>(got / a->width);
    if (a->held == 0) {  // cut short under us: no strip here
      *value = 0;
      return true;
    }
  }
  const std::uint8_t* p = a->window + (i - a->first) * a->width;
  *value = a->width == 2 ? GetLE16(p) : GetLE32(p);
  return true;
}

bool Pass::MirrorStrip(std::uint64_t pos, std::uint64_t count, bool* whole) {
  const std::uint64_t inside = pos < fileSize_ ? std::min(count, fileSize_ - pos) : 0;
  std::uint64_t done = 0;
  while (done < inside) {
    const std::size_t asked = std::min<std::uint64_t>(inside - done, kChunkSize);
    std::size_t got = 0;
    if (!file_->Read(pos + done, chunk_, asked, &got)) return false;
    MirrorBytes(chunk_, got);
    if (!file_->Write(pos + done, chunk_, got)) return false;
    done += got;
    if (got < asked) break;  // the file was cut short under us
  }
  *whole = done == count;
  return true;
}

void Pass::SayFirstLine(const DirEntry* strips) {
  lines_.Clear();
  lines_.Add("FillOrder ").AddNumber(fillOrder_);
  lines_.Add(" StripOffsets ").AddNumber(stripOffsets_);
  lines_.Add(" StripByteCounts ").AddNumber(stripByteCounts_);
  if (strips != nullptr) lines_.Add(" in ").AddNumber(strips->count).Add(" strips");
  lines_.Add("\r\n");
}

void Pass::SaySecondLine(std::string_view text) { reporter_->Say(lines_.Add(text).view()); }

void Pass::SaySecondLine(std::string_view text, std::int64_t number) {
  reporter_->Say(lines_.Add(text).AddNumber(number).view());
}

// The test that comes first for every page.
bool Pass::FillOrderUsable() {
  if (fillOrder_ >= 1 && fillOrder_ <= 2) return true;
  SaySecondLine("Warning: unsupported FillOrder ", fillOrder_);
  return false;
}

// One strip whose offset and length stand in the value fields.
bool Pass::ConvertStrip(const DirEntry& offsets, const DirEntry& counts) {
  stripOffsets_ = SingleValue(offsets);
  stripByteCounts_ = SingleValue(counts);
  SayFirstLine(nullptr);
  if (!FillOrderUsable()) return true;
  if (stripByteCounts_ < 1) {
    SaySecondLine("Warning: StripByteCounts < 1");
    return true;
  }
  if (stripOffsets_ < 1) {
    SaySecondLine("Warning: StripOffsets < 1");
    return true;
  }
  const std::uint64_t pos = static_cast<std::uint64_t>(stripOffsets_);
  const std::uint64_t count = static_cast<std::uint64_t>(stripByteCounts_);
  if (pos >= fileSize_) {
    SaySecondLine("Warning: strip lies outside the file");
    return true;
  }
  if (!ChargeStrip(pos, count)) {
    SaySecondLine("Warning: strips overlap - strip left alone");
    return true;
  }
  SaySecondLine("Reverting FillOrder at offset ", stripOffsets_);
  bool whole = false;
  if (!MirrorStrip(pos, count, &whole)) return false;
  if (!whole) reporter_->Say("Warning: strip runs past the end of the file");
  return true;
}

// Several strips, their offsets and lengths in two arrays of equal count.
bool Pass::ConvertStripArrays(const DirEntry& offsets, const DirEntry& counts) {
  StripArray* const offs = &offsetArray_;
  StripArray* const cnts = &countArray_;
  const bool usable =
      DescribeArray(offsets, offs) && DescribeArray(counts, cnts) && offs->count == cnts->count;
  if (!usable) {
    stripOffsets_ = offsets.value;
    stripByteCounts_ = counts.value;
    SayFirstLine(nullptr);
    if (FillOrderUsable()) SaySecondLine("Warning: StripOffsets and StripByteCounts do not match");
    return true;
  }
  auto insideFile = [this](const StripArray& a) {
    return a.inlined || std::uint64_t{a.field} + ArrayBytesOf(a) <= fileSize_;
  };
  const bool inside = insideFile(*offs) && insideFile(*cnts);
  const bool apart = inside && Charge(&arrayBytes_, ArrayBytesOf(*offs) + ArrayBytesOf(*cnts));
  stripOffsets_ = 0;
  stripByteCounts_ = 0;
  if (apart) {
    std::uint32_t value = 0;
    if (!ArrayValue(offs, 0, &value)) return false;
    stripOffsets_ = value;
    for (std::uint32_t i = 0; i < cnts->count; ++i) {
      if (!ArrayValue(cnts, i, &value)) return false;
      stripByteCounts_ += value;
    }
  }
  SayFirstLine(&offsets);
  if (!FillOrderUsable()) return true;
  if (!inside) {
    SaySecondLine("Warning: strip arrays lie outside the file");
    return true;
  }
  if (!apart) {
    SaySecondLine("Warning: strip arrays overlap - strips left alone");
    return true;
  }
  if (stripByteCounts_ < 1) {
    SaySecondLine("Warning: StripByteCounts < 1");
    return true;
  }
  lines_.Add("Reverting FillOrder in ").AddNumber(offs->count);
  SaySecondLine(" strips from offset ", stripOffsets_);

  std::int64_t outside = 0;
  std::int64_t overlapping = 0;
  for (std::uint32_t i = 0; i < offs->count; ++i) {
    std::uint32_t pos = 0, count = 0;
    if (!ArrayValue(offs, i, &pos) || !ArrayValue(cnts, i, &count)) return false;
    if (count < 1) continue;
    bool whole = true;
    if (pos < 1 || pos >= fileSize_)
      ++outside;
    else if (!ChargeStrip(pos, count))
      ++overlapping;
    else if (!MirrorStrip(pos, count, &whole))
      return false;
    if (!whole) ++outside;
  }
  LineText warning;
  if (outside > 0)
    reporter_->Say(warning.Add("Warning: ")
                       .AddNumber(outside)
                       .Add(outside == 1 ? " strip lies wholly or partly outside the file"
                                         : " strips lie wholly or partly outside the file")
                       .view());
  if (overlapping > 0) {
    warning.Clear();
    reporter_->Say(warning.Add("Warning: strips overlap - ")
                       .AddNumber(overlapping)
                       .Add(overlapping == 1 ? " strip left alone" : " strips left alone")
                       .view());
  }
  return true;
}

// Switches every FillOrder entry of 1 or 2 and writes it back.
bool Pass::SwitchFillOrders() {
  for (std::uint32_t i = 0; i < directory_.entriesWhole; ++i) {
    DirEntry e = directory_.Entry(i);
    if (e.tag != kTagFillOrder || (e.value != 1 && e.value != 2)) continue;
    e.value = 3 - e.value;
    if (!WriteEntry(i, e)) return false;
  }
  return true;
}

DirResult Pass::ConvertPage(std::uint64_t offset) {
  fillOrder_ = 0;
  stripOffsets_ = 0;
  stripByteCounts_ = 0;
  const DirResult read = ReadDirectory(offset);
  if (read != DirResult::kHandled) return read;
  DirEntry offsets{};
  DirEntry counts{};
  // All four bytes count: 01 00 01 00 is no FillOrder of 1. A later entry
  // with the same tag replaces the value of an earlier one.
  for (std::uint32_t i = 0; i < directory_.entriesWhole; ++i) {
    const DirEntry e = directory_.Entry(i);
    if (e.tag == kTagStripOffsets) offsets = e;
    if (e.tag == kTagStripByteCounts) counts = e;
    if (e.tag == kTagFillOrder) fillOrder_ = e.value;
  }
  const bool arrays = offsets.count > 1 || counts.count > 1;
  if (!(arrays ? ConvertStripArrays(offsets, counts) : ConvertStrip(offsets, counts)) ||
      !SwitchFillOrders())
    return DirResult::kFailed;
  if (directory_.entriesWhole < directory_.entryCount)
    reporter_->Say("Warning: directory runs past the end of the file");
  return DirResult::kHandled;
}

DirResult Pass::NumberPage(std::uint64_t offset, std::uint16_t index, std::uint16_t total) {
  const DirResult read = ReadDirectory(offset);
  if (read != DirResult::kHandled) return read;
  for (std::uint32_t i = 0; i < directory_.entriesWhole; ++i) {
    DirEntry e = directory_.Entry(i);
    // Only two SHORTs stand in the value field; of any other shape the
    // field is an offset, and writing the page there would break the file.
    if (e.tag != kTagPageNumber || e.type != kTypeShort || e.count != 2) continue;
    e.value = static_cast<std::int32_t>(std::uint32_t{total} << 16 | index);
    if (!WriteEntry(i, e)) return DirResult::kFailed;
  }
  return DirResult::kHandled;
}

DirEntry DecodeEntry(const std::uint8_t* bytes) {
  return DirEntry{
      static_cast<std::uint16_t>(GetLE16(bytes)), static_cast<std::uint16_t>(GetLE16(bytes + 2)),
      static_cast<std::int32_t>(GetLE32(bytes + 4)), static_cast<std::int32_t>(GetLE32(bytes + 8))};
}

void EncodeEntry(const DirEntry& entry, std::uint8_t* bytes) {
  PutLE16(bytes, entry.tag);
  PutLE16(bytes + 2, entry.type);
  PutLE32(bytes + 4, static_cast<std::uint32_t>(entry.count));
  PutLE32(bytes + 8, static_cast<std::uint32_t>(entry.value));
}
