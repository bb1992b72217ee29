#include "directory/entry_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "model_directory_sort.h"
#include "table_builders.h"

namespace {

std::vector<ModelName> Repeated(const ModelName& name, int count) {
  return std::vector<ModelName>(static_cast<std::size_t>(count), name);
}

// 200 distinct names whose order matches their number.
ModelName Ranked(int rank) {
  const std::string digits = std::to_string(1000 + rank);
  return NameOf("Entry " + digits);
}

std::vector<ModelName> Ascending() {
  std::vector<ModelName> names;
  for (int rank = 1; rank <= ENTRY_COUNT; ++rank) names.push_back(Ranked(rank));
  return names;
}

std::vector<ModelName> Descending() {
  std::vector<ModelName> names = Ascending();
  std::ranges::reverse(names);
  return names;
}

std::vector<ModelName> EachTwiceInOrder() {
  std::vector<ModelName> names;
  for (int rank = 1; rank <= ENTRY_COUNT / 2; ++rank) {
    names.push_back(Ranked(rank));
    names.push_back(Ranked(rank));
  }
  return names;
}

// Places ranks so that every range the sort visits has its smallest name in the middle.
// Follows the partition of such a range: the scans stop at lo and at mid, the two are
// exchanged, and the next scans leave lo alone, so the rest of the range is lo + 1 to hi.
std::vector<int> RanksAgainstMiddlePivot() {
  std::vector<int> holder(ENTRY_COUNT);  // holder[p - 1]: starting position now at p
  std::iota(holder.begin(), holder.end(), 1);
  std::vector<int> rank_of_start(ENTRY_COUNT);
  for (int lo = 1, next_rank = 1; lo <= ENTRY_COUNT; ++lo, ++next_rank) {
    const int mid = (lo + ENTRY_COUNT) / 2;
    rank_of_start[holder[mid - 1] - 1] = next_rank;
    std::swap(holder[lo - 1], holder[mid - 1]);
  }
  return rank_of_start;
}

std::vector<ModelName> AgainstMiddlePivot() {
  std::vector<ModelName> names;
  for (int rank : RanksAgainstMiddlePivot()) names.push_back(Ranked(rank));
  return names;
}

std::vector<int> StartsInRankOrder() {
  const std::vector<int> ranks = RanksAgainstMiddlePivot();
  std::vector<int> starts(ranks.size());
  for (std::size_t p = 0; p < ranks.size(); ++p) starts[ranks[p] - 1] = static_cast<int>(p) + 1;
  return starts;
}

std::vector<int> Iota(int first, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

std::vector<int> PairsSwapped() {
  std::vector<int> from;
  for (int p = 1; p <= ENTRY_COUNT; p += 2) {
    from.push_back(p + 1);
    from.push_back(p);
  }
  return from;
}

struct SortCase {
  const char* label;
  std::vector<ModelName> names;  // entries 1 to names.size(), the range that is sorted
  // The starting positions of the entries that end at positions 1, 2, ...; may cover only
  // the first positions of the range.
  std::vector<int> expected_from;
};

std::vector<SortCase> SortCases() {
  const ModelName blank_marked = NameOf("\xff", ' ');
  std::vector<int> descending_from = Iota(1, ENTRY_COUNT);
  std::ranges::reverse(descending_from);
  return {
      {"two equal names change places", Repeated(NameOf("Lark"), 2), {2, 1}},
      {"three equal names", Repeated(NameOf("Lark"), 3), {2, 3, 1}},
      {"four equal names", Repeated(NameOf("Lark"), 4), {3, 4, 1, 2}},
      // Where equal names end depends on which entry is the pivot: here the middle one.
      {"equal names around another: the middle entry is the pivot",
       {NameOf("Lark"), NameOf("Owl"), NameOf("Lark"), NameOf("Lark")},
       {4, 3, 1, 2}},
      {"all 200 marked empty",
       Repeated(blank_marked, ENTRY_COUNT),
       {134, 135, 132, 133, 137, 138, 136, 127, 128, 126}},
      {"ascending: nothing moves", Ascending(), Iota(1, ENTRY_COUNT)},
      {"descending", Descending(), descending_from},
      {"each name twice, in order: every pair exchanged", EachTwiceInOrder(), PairsSwapped()},
      {"built against the middle pivot", AgainstMiddlePivot(), StartsInRankOrder()},
  };
}

DirectoryTable& TableOf(const std::vector<ModelName>& names) {
  static DirectoryTable table;
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    const std::size_t index = static_cast<std::size_t>(k - 1);
    PutEntry(table[k], index < names.size() ? names[index] : NameOf("outside the range"), k);
  }
  return table;
}

// Each case sorted once: every entry ends where the partition steps put it, both as the case
// states (for the positions it covers) and as the model arranges the whole range.
TEST(SortEntries, PlacesEveryEntryWhereThePartitionStepsPutIt) {
  for (const SortCase& sort_case : SortCases()) {
    SCOPED_TRACE(sort_case.label);
    DirectoryTable& table = TableOf(sort_case.names);
    const DirectoryTable before = table;
    const int hi = static_cast<int>(sort_case.names.size());

    SortEntries(table, 1, hi);

    const ModelSortRun model = ModelPartitionSort(sort_case.names);
    for (std::size_t p = 0; p < model.from.size(); ++p) {
      const int from = StampOf(table[static_cast<int>(p) + 1]);
      if (p < sort_case.expected_from.size()) {
        EXPECT_EQ(from, sort_case.expected_from[p]) << "at position " << p + 1 << ", as stated";
      }
      EXPECT_EQ(from, model.from[p]) << "at position " << p + 1 << ", as the model has it";
    }
    // Whole records moved, and nothing outside the range was touched.
    for (int k = 1; k <= ENTRY_COUNT; ++k) {
      const int from = StampOf(table[k]);
      ASSERT_TRUE(from >= 1 && from <= ENTRY_COUNT) << "at position " << k;
      EXPECT_EQ(table[k].bytes, before[from].bytes) << "at position " << k;
      if (k > hi) {
        EXPECT_EQ(from, k);
      }
    }
  }
}

// The real sort reports nothing, so the counts are taken from the model, which the test
// above ties to the real arrangement.
TEST(SortEntries, LeavesTheEntriesAroundASubRangeAlone) {
  DirectoryTable& table = TableOf(Descending());
  const DirectoryTable before = table;

  SortEntries(table, 50, 60);

  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    const int expected = (k < 50 || k > 60) ? k : 110 - k;
    EXPECT_EQ(StampOf(table[k]), expected) << "at position " << k;
  }
  EXPECT_EQ(table[50].bytes, before[60].bytes);
}

struct CompareCase {
  const char* label;
  ModelName smaller;
  ModelName larger;
};

TEST(CompareEntryNames, OrdersByUnsignedBytesOverAllTwentyFive) {
  const ModelName zero_filled = NameOf("", 0);
  ModelName last_byte_differs = NameOf("Quist");
  last_byte_differs[NAME_SIZE - 1] = '!';
  const CompareCase cases[] = {
      {"capital B before small a", NameOf("Bodkin"), NameOf("abbot")},
      {"upper-case form first", NameOf("FERRIS"), NameOf("Ferris")},
      {"a padded word before its longer form", NameOf("Ann"), NameOf("Anna")},
      {"control bytes before the blank", NameOf("\x01"), NameOf(" ")},
      {"zero-filled first", zero_filled, NameOf("\x01")},
      {"byte 0 then letters before letters", NameOf(std::string("\0Zed", 4)), NameOf("Abe")},
      {"bytes above 127 after 7-bit ones", NameOf("\x7f"), NameOf("\x80")},
      {"the mark after everything else", NameOf("\xfe\xff\xff"), NameOf("\xff")},
      {"the last byte counts", NameOf("Quist"), last_byte_differs},
      {"marked names by their other bytes", NameOf("\xff"),
       NameOf("\xff"
              "a")},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_LT(CompareEntryNames(c.smaller, c.larger), 0);
    EXPECT_GT(CompareEntryNames(c.larger, c.smaller), 0);
    EXPECT_EQ(CompareEntryNames(c.smaller, ModelName(c.smaller)), 0);
  }
}

}  // namespace
