#include <gtest/gtest.h>

#include <new>

#include "allocation_counter.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"
#include "fake_block_file.h"
#include "table_builders.h"

namespace {

TEST(HeapAllocations, AreCountedByTheTestBinary) {
  const std::size_t before = HeapAllocationsOnThisThread();
  void* block = ::operator new(16);
  ::operator delete(block);
  EXPECT_EQ(HeapAllocationsOnThisThread(), before + 1);
}

TEST(HeapAllocations, NoneInTheLoadSortAndStorePasses) {
  static DirHeader header;
  static DirectoryTable table;
  std::vector<std::uint8_t> file(DIRECTORY_SIZE, ' ');
  for (std::size_t b = HEADER_SIZE; b < DIRECTORY_SIZE; b += 3)
    file[b] = static_cast<std::uint8_t>(b);
  FakeBlockFile directory_file(std::move(file));
  FakeBlockFile work_file;

  const std::size_t before = HeapAllocationsOnThisThread();
  ReadHeader(directory_file, header);
  WriteHeader(work_file, header);
  LoadEntries(directory_file, table);
  SortEntries(table, 1, ENTRY_COUNT);
  StoreEntries(table, work_file);
  const std::size_t after = HeapAllocationsOnThisThread();

  EXPECT_EQ(after, before);
  EXPECT_EQ(work_file.Content().size(), DIRECTORY_SIZE);
}

}  // namespace
