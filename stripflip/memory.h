// Memory for stripflip from the C library alone, so that the program
// links nothing else: objects too large for the stack, and arrays that
// grow. A request the system refuses ends the program, as operator new
// does where exceptions are off.
#ifndef STRIPFLIP_MEMORY_H
#define STRIPFLIP_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

// `bytes` of zeros. Large requests come as pages the system maps when
// they are first touched, so an object's unused tail costs nothing.
void* TakeMemory(std::size_t bytes);
// `memory` (from TakeMemory or ResizeMemory, or null) at its new size,
// moved if need be; what lies past the old size is undefined.
void* ResizeMemory(void* memory, std::size_t bytes);

// Makes room in *table, of *room elements, for `need`, doubling it: a
// table that grows with what it holds, so that a short one costs little.
template <typename T>
void ReserveTable(T** table, std::uint32_t* room, std::uint32_t need) {
  if (need <= *room) return;
  std::uint32_t more = *room == 0 ? 16 : *room;
  while (more < need) more *= 2;
  *table = static_cast<T*>(ResizeMemory(*table, sizeof(T) * more));
  *room = more;
}

template <typename T>
struct GiveBack {
  void operator()(T* object) const {
    object->~T();
    std::free(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, GiveBack<T>>;

template <typename T, typename... Args>
Owned<T> MakeOwned(Args&&... args) {
  return Owned<T>(::new (TakeMemory(sizeof(T))) T(std::forward<Args>(args)...));
}

#endif
