#include "stripflip/directory.h"

#include <algorithm>

namespace {

std::uint32_t WholeEntries(const Directory& d) {
  return d.got < 2 ? 0 : std::min<std::uint32_t>((d.got - 2) / kEntrySize, d.entryCount);
}

}  // namespace

bool Directory::ReadHead(TiffFile* file, std::uint64_t at) {
  offset = at;
  got = 0;
  entryCount = 0;
  entriesWhole = 0;
  if (!file->Read(at, bytes, kDirectoryRead, &got)) return false;
  if (got >= 2) entryCount = Get16(file->order(), bytes);
  entriesWhole = WholeEntries(*this);
  return true;
}

bool Directory::ReadRest(TiffFile* file) {
  const std::size_t whole = End() - offset;
  if (got == kDirectoryRead && whole > got) {
    std::size_t more = 0;
    if (!file->Read(offset + got, bytes + got, whole - got, &more)) return false;
    got += more;
  }
  entriesWhole = WholeEntries(*this);
  return true;
}
