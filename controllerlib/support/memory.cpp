// Throwing allocators and memory helpers.
#include "support/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarnsrv {

void* AllocateMemory(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateZeroedMemory(size_t count, size_t size) {
  void* p = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* ReallocateMemory(void* pointer, size_t size) {
  // realloc(p, 0) may free p and answer null; a size of 0 is never meant to free.
  void* p = std::realloc(pointer, size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreeMemory(void* pointer) { std::free(pointer); }

char* DuplicateString(const char* text) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(AllocateMemory(n));
  std::memcpy(copy, text, n);
  return copy;
}

void WipeMemory(void* pointer, size_t count) {
  if (pointer == nullptr || count == 0) return;
  // A whole-block memset the compiler must keep: the barrier tells it the zeroed bytes
  // are read afterwards. Byte-wise volatile stores cost microseconds per packet.
  std::memset(pointer, 0, count);
  __asm__ __volatile__("" : : "r"(pointer) : "memory");
}

int CallOnce(pthread_once_t* control, void (*initialiser)()) { return pthread_once(control, initialiser); }

}  // namespace tarnsrv
