#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

// A second, separately written rendering of the partition steps, over a plain vector of names
// and with an explicit stack instead of recursion. Tests use it to predict exact arrangements.

using ModelName = std::array<std::uint8_t, 25>;

struct ModelSortRun {
  // from[p - 1]: the position (1-based) whose entry ends at position p.
  std::vector<int> from;
};

inline ModelSortRun ModelPartitionSort(std::vector<ModelName> names) {
  ModelSortRun run;
  run.from.resize(names.size());
  std::iota(run.from.begin(), run.from.end(), 1);
  if (names.size() < 2) return run;

  const auto before = [](const ModelName& a, const ModelName& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  };
  const auto at = [&names](int position) -> ModelName& { return names[position - 1]; };

  struct Range {
    int lo, hi;
  };
  std::vector<Range> pending{{1, static_cast<int>(names.size())}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();

    const ModelName pivot = at((range.lo + range.hi) / 2);
    int i = range.lo;
    int j = range.hi;
    while (i <= j) {
      while (before(at(i), pivot)) ++i;
      while (before(pivot, at(j))) --j;
      if (i < j) {
        std::swap(at(i), at(j));
        std::swap(run.from[i - 1], run.from[j - 1]);
        ++i;
        --j;
      } else if (i == j) {
        ++i;
      }
    }
    // The stack runs the left part first, as the recursion does.
    if (i < range.hi) pending.push_back({i, range.hi});
    if (range.lo < j) pending.push_back({range.lo, j});
  }
  return run;
}
