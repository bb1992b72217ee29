// The whole load, sort and store of a full directory, with both files in memory so that only
// the passes and the sort are measured. Each case first checks that a round allocates nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "directory/block_file.h"
#include "directory/dir_layout.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"
#include "heap_allocations.h"

namespace {

// A file of fixed content to read from, or a fixed-size area to write into; Rewind makes it
// ready for the next round without touching the heap.
class MemoryBlockFile : public BlockFile {
 public:
  explicit MemoryBlockFile(std::vector<std::uint8_t> content) : content_(std::move(content)) {}

  void Rewind() { position_ = 0; }
  std::span<const std::uint8_t> Content() const { return content_; }

  void ReadBlock(std::span<std::uint8_t> target) override {
    const std::size_t count = std::min(target.size(), content_.size() - position_);
    std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(position_), count, target.begin());
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(count), target.end(), 0);
    position_ += count;
  }

  void WriteBlock(std::span<const std::uint8_t> source) override {
    std::ranges::copy(source, content_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += source.size();
  }

 private:
  std::vector<std::uint8_t> content_;
  std::size_t position_ = 0;
};

enum class Names { kTypical, kAllEmpty, kInOrder, kReversed };

// kTypical: 120 names in random order, many sharing their first letters, then 80 empty
// entries, roughly what a well-used directory holds.
std::vector<std::uint8_t> DirectoryFile(Names names) {
  std::vector<std::uint8_t> file(DIRECTORY_SIZE, ' ');
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::vector<std::array<char, NAME_SIZE>> typed(ENTRY_COUNT);
  for (std::size_t k = 0; k < typed.size(); ++k) {
    typed[k].fill(' ');
    typed[k][0] = static_cast<char>('A' + k % 7);
    for (std::size_t b = 1; b < 12; ++b) typed[k][b] = static_cast<char>(letter(rng));
  }
  if (names == Names::kInOrder || names == Names::kReversed) std::ranges::sort(typed);
  if (names == Names::kReversed) std::ranges::reverse(typed);
  const std::size_t named = names == Names::kTypical ? 120 : names == Names::kAllEmpty ? 0 : 200;
  for (std::size_t k = 0; k < ENTRY_COUNT; ++k) {
    const std::size_t offset = HEADER_SIZE + k * ENTRY_SIZE;
    if (k < named) std::ranges::copy(typed[k], file.begin() + static_cast<std::ptrdiff_t>(offset));
    // A phone number after every name, empty or not.
    file[offset + NAME_SIZE] = static_cast<std::uint8_t>('0' + k % 10);
  }
  return file;
}

DirHeader header;
DirectoryTable table;

void LoadSortStoreOnce(MemoryBlockFile& directory_file, MemoryBlockFile& work_file) {
  directory_file.Rewind();
  work_file.Rewind();
  (void)ReadHeader(directory_file, header);
  (void)WriteHeader(work_file, header);
  (void)LoadEntries(directory_file, table);
  SortEntries(table, 1, ENTRY_COUNT);
  (void)StoreEntries(table, work_file);
}

void LoadSortStore(benchmark::State& state, Names names) {
  MemoryBlockFile directory_file(DirectoryFile(names));
  MemoryBlockFile work_file{std::vector<std::uint8_t>(DIRECTORY_SIZE)};

  // The passes and the sort must not touch the heap; a figure that hides it is no figure.
  const std::size_t before = HeapAllocationsOnThisThread();
  LoadSortStoreOnce(directory_file, work_file);
  const std::size_t allocations = HeapAllocationsOnThisThread() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) {
    state.SkipWithError("the load, sort or store allocated on the heap");
    return;
  }

  for (auto _ : state) {
    LoadSortStoreOnce(directory_file, work_file);
    benchmark::DoNotOptimize(work_file.Content().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DIRECTORY_SIZE));
}

BENCHMARK_CAPTURE(LoadSortStore, typical, Names::kTypical);
BENCHMARK_CAPTURE(LoadSortStore, all_empty, Names::kAllEmpty);
BENCHMARK_CAPTURE(LoadSortStore, in_order, Names::kInOrder);
BENCHMARK_CAPTURE(LoadSortStore, reversed, Names::kReversed);

}  // namespace
