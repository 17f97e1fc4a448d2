#ifndef STRIPFLIP_MINMAX_H
#define STRIPFLIP_MINMAX_H

#include <cstdint>

// The smaller of two counts or positions.
std::int64_t Min(std::int64_t a, std::int64_t b);

#endif
