#pragma once

#include <cstddef>

// The number of times the global operator new has run on this thread. The benchmark binary
// replaces operator new with a counting one that forwards to malloc.
std::size_t HeapAllocationsOnThisThread();
