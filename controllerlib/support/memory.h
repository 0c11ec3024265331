// Allocation that throws std::bad_alloc instead of returning null, and the wiping and
// one-time helpers the rest of the library builds on. Every block from these
// allocators is released with FreeMemory.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace tarnsrv {

void* AllocateMemory(size_t size);
void* AllocateZeroedMemory(size_t count, size_t size);
// pointer may be null; callers never pass size 0.
void* ReallocateMemory(void* pointer, size_t size);
// Ignores null.
void FreeMemory(void* pointer);
// Heap copy of a NUL-terminated text; free with FreeMemory.
char* DuplicateString(const char* text);
// Sets every byte to 0 in a way the compiler may not drop (null or 0 bytes: nothing).
void WipeMemory(void* pointer, size_t count);
// Runs the initialiser exactly once per process.
int CallOnce(pthread_once_t* control, void (*initialiser)());

}  // namespace tarnsrv
