#include "heap_allocations.h"

#include <cstdlib>
#include <new>

// The other forms of new and delete in the C++ library go through these two or use malloc
// and free themselves, so all of them stay consistent.

namespace {

thread_local std::size_t allocations = 0;

}  // namespace

std::size_t HeapAllocationsOnThisThread() { return allocations; }

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
