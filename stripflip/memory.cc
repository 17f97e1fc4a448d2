/*
 * Allocates zeroed memory and resizes it, aborting when the system refuses; zero-byte requests ask
 * for one byte.
 */
#include "stripflip/memory.h"

void* TakeMemory(std::size_t bytes) {
  void* memory = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (memory == nullptr) std::abort();
  return memory;
}

void* ResizeMemory(void* memory, std::size_t bytes) {
  void* moved = std::realloc(memory, bytes == 0 ? 1 : bytes);
  if (moved == nullptr) std::abort();
  return moved;
}
