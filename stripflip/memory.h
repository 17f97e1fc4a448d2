// Memory for stripflip from the C library alone, so that the program
// links nothing else: objects too large for the stack, and arrays that
// grow. A request the system refuses ends the program, as operator new
// does where exceptions are off.
#ifndef STRIPFLIP_MEMORY_H
#define STRIPFLIP_MEMORY_H

#include <cstddef>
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
