#include "platform/blockcache.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace blockcache {

namespace {

// Blocks and caches have no member initialisers: the static table is zero
// at start without a constructor that would touch every block's page.
struct Block {
  bool loaded;
  std::uint64_t start;     // a multiple of kBlockSize
  std::uint32_t length;    // less than kBlockSize only at the end of the file
  std::uint32_t dirtyFrom; // bytes [dirtyFrom, dirtyTo) differ from the file
  std::uint32_t dirtyTo;
  std::uint64_t lastUse;
  unsigned char bytes[kBlockSize];
};

}  // namespace

struct Cache {
  bool used;
  int fd;
  bool writable;
  std::uint64_t position;
  std::uint64_t size;
  std::uint64_t clock;
  ReturnCode error;  // a write-back that failed, for the next write or the close
  // Two blocks: a strip and the directory after it often straddle a
  // block boundary.
  Block blocks[2];
};

namespace {

Cache caches[2];

ReturnCode PushBlock(Cache* c, Block* b) {
  if (b->dirtyFrom >= b->dirtyTo) return 0;
  const unsigned char* p = b->bytes + b->dirtyFrom;
  std::uint32_t left = b->dirtyTo - b->dirtyFrom;
  std::uint64_t at = b->start + b->dirtyFrom;
  b->dirtyFrom = b->dirtyTo = 0;
  while (left > 0) {
    ssize_t n = pwrite(c->fd, p, left, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const ReturnCode rc = n < 0 ? static_cast<ReturnCode>(errno) : ENOSPC;
      b->loaded = false;  // the file no longer matches these bytes
      if (c->error == 0) c->error = rc;
      return rc;
    }
    p += n;
    at += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint32_t>(n);
  }
  return 0;
}

// The block that holds file offset `at`, read in when it is not held.
ReturnCode Load(Cache* c, std::uint64_t at, Block** block) {
  const std::uint64_t start = at - at % kBlockSize;
  Block* victim = &c->blocks[0];
  for (Block& b : c->blocks) {
    if (b.loaded && b.start == start) {
      b.lastUse = ++c->clock;
      *block = &b;
      return 0;
    }
    if (!b.loaded || (victim->loaded && b.lastUse < victim->lastUse)) victim = &b;
  }
  if (victim->loaded) PushBlock(c, victim);  // a failure waits for the next write
  victim->loaded = false;
  std::uint32_t got = 0;
  while (got < kBlockSize) {
    ssize_t n = pread(c->fd, victim->bytes + got, kBlockSize - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return static_cast<ReturnCode>(errno);
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  victim->loaded = true;
  victim->start = start;
  victim->length = got;
  victim->dirtyFrom = victim->dirtyTo = 0;
  victim->lastUse = ++c->clock;
  *block = victim;
  return 0;
}

}  // namespace

void Attach(int fd, std::uint64_t size, bool writable) {
  for (Cache& c : caches) {
    if (c.used) continue;
    c.used = true;
    c.fd = fd;
    c.writable = writable;
    c.position = 0;
    c.size = size;
    c.clock = 0;
    c.error = 0;
    for (Block& b : c.blocks) b.loaded = false;
    return;
  }
}

Cache* Find(int fd) {
  for (Cache& c : caches)
    if (c.used && c.fd == fd) return &c;
  return nullptr;
}

ReturnCode Read(Cache* c, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    Block* b = nullptr;
    if (ReturnCode rc = Load(c, c->position, &b); rc != 0) {
      *bytesRead = done;
      return rc;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(c->position - b->start);
    if (offset >= b->length) break;  // the end of the file
    std::uint32_t n = b->length - offset;
    if (n > count - done) n = count - done;
    std::memcpy(out + done, b->bytes + offset, n);
    done += n;
    c->position += n;
  }
  *bytesRead = done;
  return 0;
}

ReturnCode Write(Cache* c, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (!c->writable) return EBADF;
  if (c->error != 0) return c->error;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    Block* b = nullptr;
    if (ReturnCode rc = Load(c, c->position, &b); rc != 0) return rc;
    const std::uint32_t offset = static_cast<std::uint32_t>(c->position - b->start);
    if (offset > b->length) {
      // Past the end with a gap: let the file fill it.
      PushBlock(c, b);
      b->loaded = false;
      ssize_t n;
      do {
        n = pwrite(c->fd, in + done, count - done, static_cast<off_t>(c->position));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n < 0 ? static_cast<ReturnCode>(errno) : ENOSPC;
      done += static_cast<std::uint32_t>(n);
      c->position += static_cast<std::uint64_t>(n);
      if (c->position > c->size) c->size = c->position;
      *bytesWritten = done;
      continue;
    }
    std::uint32_t n = kBlockSize - offset;
    if (n > count - done) n = count - done;
    std::memcpy(b->bytes + offset, in + done, n);
    if (b->dirtyFrom >= b->dirtyTo) {
      b->dirtyFrom = offset;
      b->dirtyTo = offset + n;
    } else {
      if (offset < b->dirtyFrom) b->dirtyFrom = offset;
      if (offset + n > b->dirtyTo) b->dirtyTo = offset + n;
    }
    if (offset + n > b->length) b->length = offset + n;
    done += n;
    c->position += n;
    if (c->position > c->size) c->size = c->position;
    *bytesWritten = done;
  }
  return 0;
}

ReturnCode Seek(Cache* c, std::int64_t distance, std::uint32_t method,
                std::uint64_t* newPosition) {
  std::int64_t base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<std::int64_t>(c->position); break;
    case FILE_END: base = static_cast<std::int64_t>(c->size); break;
    default: return EINVAL;
  }
  if (distance < 0 && base + distance < 0) return EINVAL;
  c->position = static_cast<std::uint64_t>(base + distance);
  if (newPosition != nullptr) *newPosition = c->position;
  return 0;
}

ReturnCode Flush(Cache* c) {
  for (Block& b : c->blocks) PushBlock(c, &b);
  return c->error;
}

ReturnCode Release(Cache* c) {
  const ReturnCode rc = Flush(c);
  c->used = false;
  return rc;
}

ReturnCode PushAll() {
  ReturnCode rc = 0;
  for (Cache& c : caches) {
    if (!c.used) continue;
    for (Block& b : c.blocks) PushBlock(&c, &b);
    if (rc == 0) rc = c.error;
  }
  return rc;
}

}  // namespace blockcache
