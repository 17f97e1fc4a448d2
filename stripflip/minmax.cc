/*
 * Returns the smaller of two signed 64-bit values.
 */
#include "stripflip/minmax.h"

std::int64_t Min(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
