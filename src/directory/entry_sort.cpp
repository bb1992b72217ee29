#include "directory/entry_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Eight bytes of a name as one number that orders as the bytes do: the first byte highest.
std::uint64_t EightBytes(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

}  // namespace

// Eight bytes at a time, without a call into the C library: a sort makes thousands of these
// comparisons, and the empty entries' names, all alike, are compared to their last byte.
int CompareEntryNames(std::span<const std::uint8_t, NAME_SIZE> a,
                      std::span<const std::uint8_t, NAME_SIZE> b) {
  static_assert(NAME_SIZE == 3 * 8 + 1);
  for (std::size_t k = 0; k < 24; k += 8) {
    const std::uint64_t x = EightBytes(a.data() + k);
    const std::uint64_t y = EightBytes(b.data() + k);
    if (x != y) return x < y ? -1 : 1;
  }
  return static_cast<int>(a[24]) - static_cast<int>(b[24]);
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
