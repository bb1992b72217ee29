#include "directory/entry_sort.h"

#include <algorithm>
#include <array>
#include <cstring>

int CompareEntryNames(std::span<const std::uint8_t, NAME_SIZE> a,
                      std::span<const std::uint8_t, NAME_SIZE> b) {
  return std::memcmp(a.data(), b.data(), NAME_SIZE);
}

void SortEntries(DirectoryTable& table, int lo, int hi) {
  int i = lo;
  int j = hi;
  // A copy, because the entry at mid may be exchanged away before the pass ends.
  std::array<std::uint8_t, NAME_SIZE> pivot;
  std::ranges::copy(table[(lo + hi) / 2].EntryName(), pivot.begin());

  while (j >= i) {
    // Strict comparisons: both scans stop at a name equal to the pivot, which also keeps
    // them inside lo..hi without a bounds test.
    while (CompareEntryNames(table[i].EntryName(), pivot) < 0) ++i;
    while (CompareEntryNames(table[j].EntryName(), pivot) > 0) --j;
    if (j > i) {
      table.Exchange(i, j);
      ++i;
      --j;
    } else if (j == i) {
      // The scans met on a name equal to the pivot; it stays in the left part.
      ++i;
    }
  }

  if (lo < j) SortEntries(table, lo, j);
  if (hi > i) SortEntries(table, i, hi);
}
