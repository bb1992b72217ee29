#include "directory/entry_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// Eight name bytes as one number that orders like the bytes do.
std::uint64_t BigEndianWord(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

// The order of std::memcmp over the 25 bytes, taken eight bytes at a time: the sort spends
// most of its time here, and a library memcmp call per comparison costs twice as much.
int CompareEntryNames(std::span<const std::uint8_t, NAME_SIZE> a,
                      std::span<const std::uint8_t, NAME_SIZE> b) {
  constexpr std::size_t WORDS_END = NAME_SIZE / 8 * 8;
  for (std::size_t offset = 0; offset < WORDS_END; offset += 8) {
    const std::uint64_t word_a = BigEndianWord(a.data() + offset);
    const std::uint64_t word_b = BigEndianWord(b.data() + offset);
    if (word_a != word_b) return word_a < word_b ? -1 : 1;
  }
  for (std::size_t n = WORDS_END; n < NAME_SIZE; ++n) {
    if (a[n] != b[n]) return a[n] - b[n];
  }
  return 0;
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
      std::swap(table[i], table[j]);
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
