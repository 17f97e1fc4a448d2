#include "stripflip/numbering.h"

#include <cstdlib>

#include "stripflip/memory.h"

namespace {

// Only two SHORTs stand in the value field; of any other shape the field
// is an offset, and writing the page there would break the file.
bool IsPageNumber(const DirEntry& e) {
  return e.tag == kTagPageNumber && e.type == kTypeShort && e.count == 2;
}

}  // namespace

PageNumbering::~PageNumbering() { std::free(seen_); }

PageNumbering::Seen& PageNumbering::SeenAt(std::uint16_t index) {
  ReserveTable(&seen_, &seenRoom_, std::uint32_t{index} + 1);
  for (; seenCount_ <= index; ++seenCount_) seen_[seenCount_] = {};
  return seen_[index];
}

PageNumberFound PageNumbering::Look(const Directory& directory, std::uint64_t offset,
                                    std::uint16_t index, std::uint16_t total) {
  PageNumberFound found;
  found.right = std::uint32_t{total} << 16 | index;
  Seen& seen = SeenAt(index);
  seen = {offset, Seen::kNoEntry, 0};
  for (std::uint32_t i = 0; i < directory.entriesWhole; ++i) {
    if (directory.Tag(file_->order(), i) != kTagPageNumber) continue;
    const DirEntry e = directory.Entry(file_->order(), i);
    if (!IsPageNumber(e)) continue;
    found.value = static_cast<std::uint32_t>(e.value);
    seen.entry = found.found ? Seen::kSeveral : i;
    seen.value = found.value;
    found.found = true;
    found.stale = found.stale || found.value != found.right;
  }
  return found;
}

bool PageNumbering::Number(std::uint64_t offset, std::uint16_t index, std::uint16_t total,
                           Directory* directory) {
  const std::uint32_t value = std::uint32_t{total} << 16 | index;
  if (index < seenCount_ && seen_[index].directory == offset &&
      seen_[index].entry != Seen::kSeveral) {
    const Seen& seen = seen_[index];
    if (seen.entry == Seen::kNoEntry || seen.value == value) return true;
    std::uint8_t entry[kEntrySize];
    EncodeEntry(file_->order(), {kTagPageNumber, kTypeShort, 2, static_cast<std::int32_t>(value)},
                entry);
    return file_->Write(offset + 2 + kEntrySize * seen.entry, entry, kEntrySize);
  }
  if (!directory->Read(file_, offset)) return false;
  for (std::uint32_t i = 0; i < directory->entriesWhole; ++i) {
    if (directory->Tag(file_->order(), i) != kTagPageNumber) continue;
    DirEntry e = directory->Entry(file_->order(), i);
    if (!IsPageNumber(e)) continue;
    if (static_cast<std::uint32_t>(e.value) == value) continue;  // a run again writes nothing
    e.value = static_cast<std::int32_t>(value);
    if (!directory->WriteEntry(file_, i, e)) return false;
  }
  return true;
}
