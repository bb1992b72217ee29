#pragma once

#include <cstddef>

// Counts the heap allocations the code under test makes on this thread between Start and
// Stop. The test binary replaces the global operator new to count them.
namespace allocation_count {

void Start();
// Whether counting has started and not yet stopped.
bool Running();
// Ends counting and gives what was counted.
std::size_t Stop();

}  // namespace allocation_count

// While one lives, allocations are not counted: the fakes that stand in for the system keep
// their records on the heap, which the program under test does not.
class AllocationsUncounted {
 public:
  AllocationsUncounted();
  ~AllocationsUncounted();
  AllocationsUncounted(const AllocationsUncounted&) = delete;
  AllocationsUncounted& operator=(const AllocationsUncounted&) = delete;
};
