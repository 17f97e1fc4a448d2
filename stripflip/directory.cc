/*
 * Reads a directory into `bytes`, from the survey's kept head or from the file, with a second read
 * when it outgrows kDirectoryRead. WriteEntry encodes one entry into those bytes and writes it
 * back at its offset.
 */
#include "stripflip/directory.h"

#include <algorithm>
#include <cstring>

bool Directory::Read(TiffFile* file, std::uint64_t offset, const DirectoryHead* head) {
  entryCount = 0;
  entriesWhole = 0;
  std::size_t got = 0;
  if (head != nullptr) {
    got = head->got;
    std::memcpy(bytes, head->bytes, got);
  } else if (!file->Read(offset, bytes, kDirectoryRead, &got)) {
    return false;
  }
  if (got < 2) return file->Resized();
  entryCount = Get16(file->order(), bytes);
  entriesAt = offset + 2;
  const std::size_t whole = 2 + kEntrySize * entryCount + 4;
  // A short first read means the file ended. For 60 entries, 726 bytes are needed, so 214 more are
  // read.
  if (got == kDirectoryRead && whole > got) {
    std::size_t more = 0;
    if (!file->Read(offset + got, bytes + got, whole - got, &more)) return false;
    got += more;
  }
  // A read that stops after 607 bytes gives (607 - 2) / 12 = 50 whole entries.
  entriesWhole = std::min<std::uint32_t>((got - 2) / kEntrySize, entryCount);
  return true;
}

bool Directory::WriteEntry(TiffFile* file, std::uint32_t i, const DirEntry& entry) {
  std::uint8_t* at = bytes + 2 + kEntrySize * i;
  EncodeEntry(file->order(), entry, at);
  return file->Write(entriesAt + kEntrySize * i, at, kEntrySize);
}
