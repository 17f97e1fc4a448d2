#include "stripflip/mirror.h"

#include <cstring>

// Sixteen bytes as one value, for the compiler's vector instructions
// where the processor has them and plain ones where it has not.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

void MirrorBytes(std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 x;
    std::memcpy(&x, p + i, 16);
    // Neighbouring bits, then pairs, then nibbles change places.
    x = (x >> 1 & 0x55) | (x & 0x55) << 1;
    x = (x >> 2 & 0x33) | (x & 0x33) << 2;
    x = x >> 4 | x << 4;
    std::memcpy(p + i, &x, 16);
  }
  for (; i < n; ++i) p[i] = kMirrored[p[i]];
}
