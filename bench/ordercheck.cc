// Runs the check of the data's bit order (stripflip/fillorder.h) over
// every page of a TIFF file, as a run of stripflip would on each page's
// first strip, and prints what it found and the CPU time it took a page:
//
//   200 pages: 200 in FillOrder 1, 0 in FillOrder 2, 0 unclear; 0.52 us a page
//
// The file is read whole first, and its directories walked, outside the
// time taken; the checks are run over all pages again and again until
// they have taken MS milliseconds of CPU, or once without MS, as under
// callgrind, whose --toggle-collect='DataFillOrder*' counts the check's
// instructions alone.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "stripflip/fillorder.h"
#include "stripflip/tiff.h"

namespace {

struct Page {
  FaxCoding coding;
  std::span<const std::uint8_t> strip;  // the first strip, as far as the file holds it
};

bool Load(const char* name, std::vector<std::uint8_t>* bytes) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "ordercheck: cannot open %s: %s\n", name, std::strerror(errno));
    return false;
  }
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "ordercheck: reading %s: %s\n", name, std::strerror(errno));
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  close(fd);
  return true;
}

// The pages of the directory chain, each with its first strip's value:
// an offset and a length in the value fields, or the first elements of
// their arrays.
std::vector<Page> Pages(const std::vector<std::uint8_t>& f) {
  std::vector<Page> pages;
  ByteOrder order;
  if (f.size() < 8 || ReadHeader(f.data(), &order) != HeaderKind::kTiff) return pages;
  std::uint64_t dir = Get32(order, f.data() + 4);
  while (dir >= 8 && dir + 2 <= f.size() && pages.size() < 65535) {
    const std::uint32_t n = Get16(order, f.data() + dir);
    if (dir + 2 + 12ull * n + 4 > f.size()) break;
    Page page;
    std::uint64_t offset = 0, count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DirEntry e = DecodeEntry(order, f.data() + dir + 2 + 12 * i);
      const std::uint32_t v = static_cast<std::uint32_t>(e.value);
      const std::uint32_t first = e.type == kTypeShort ? v & 0xFFFF : v;
      auto element = [&](std::uint32_t value) -> std::uint64_t {
        if (e.count <= 1) return value;
        const std::uint64_t at = v;
        if (e.type == kTypeShort) return e.count == 2 ? v & 0xFFFF : Get16(order, f.data() + at);
        return at + 4 <= f.size() ? Get32(order, f.data() + at) : 0;
      };
      if (e.tag == 256) page.coding.width = first;
      if (e.tag == 259) page.coding.compression = first;
      if (e.tag == 292 || e.tag == 293) page.coding.options = first;
      if (e.tag == kTagStripOffsets) offset = element(first);
      if (e.tag == kTagStripByteCounts) count = element(first);
    }
    if (offset < f.size())
      page.strip =
          std::span<const std::uint8_t>(f).subspan(offset, std::min(count, f.size() - offset));
    pages.push_back(page);
    dir = Get32(order, f.data() + dir + 2 + 12 * n);
  }
  return pages;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const long ms = argc == 3 ? std::atol(argv[2]) : 0;
  if (argc < 2 || argc > 3 || ms < 0) {
    std::fprintf(stderr, "usage: ordercheck FILE.tif [MS]\n");
    return 2;
  }
  std::vector<std::uint8_t> file;
  if (!Load(argv[1], &file)) return 1;
  const std::vector<Page> pages = Pages(file);
  if (pages.empty()) {
    std::fprintf(stderr, "ordercheck: %s: no pages\n", argv[1]);
    return 1;
  }
  // Each answer counts, so that no build leaves a check out.
  long found[3] = {};
  long rounds = 0, named = 0;
  const double start = CpuSeconds();
  double spent = 0;
  do {
    for (const Page& page : pages) {
      const std::uint32_t order = DataFillOrder(page.strip, page.coding).fillOrder;
      if (rounds == 0) ++found[order];
      named += order != 0;
    }
    ++rounds;
    spent = CpuSeconds() - start;
  } while (spent * 1e3 < static_cast<double>(ms));
  if (named != rounds * (found[1] + found[2])) {
    std::fprintf(stderr, "ordercheck: the check answered otherwise on another round\n");
    return 1;
  }
  std::printf("%zu pages: %ld in FillOrder 1, %ld in FillOrder 2, %ld unclear; %.2f us a page\n",
              pages.size(), found[1], found[2], found[0],
              spent * 1e6 / static_cast<double>(rounds * static_cast<long>(pages.size())));
  return 0;
}
