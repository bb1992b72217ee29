#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "directory/directory_passes.h"
#include "directory/entry_sort.h"
#include "fake_block_file.h"
#include "model_directory_sort.h"
#include "table_builders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole rewrite as the model sees it: cut or zero-fill to full length, sort the names with
// each blank first byte read as 255, and lay the entries out again, as read, in their new order.
Bytes ModelRewrite(Bytes file) {
  file.resize(DIRECTORY_SIZE, 0);
  std::vector<Bytes> entries;
  std::vector<ModelName> names;
  for (std::size_t offset = HEADER_SIZE; offset < DIRECTORY_SIZE; offset += ENTRY_SIZE) {
    Bytes entry(file.begin() + static_cast<std::ptrdiff_t>(offset),
                file.begin() + static_cast<std::ptrdiff_t>(offset + ENTRY_SIZE));
    ModelName name;
    std::copy_n(entry.begin(), name.size(), name.begin());
    if (name[0] == ' ') name[0] = 0xFF;
    names.push_back(name);
    entries.push_back(std::move(entry));
  }
  Bytes out(file.begin(), file.begin() + HEADER_SIZE);
  for (int from : ModelPartitionSort(names).from) {
    const Bytes& entry = entries[static_cast<std::size_t>(from - 1)];
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

DirHeader header;
DirectoryTable table;

Bytes RealRewrite(const Bytes& file) {
  FakeBlockFile directory_file(file);
  FakeBlockFile work_file;
  EXPECT_EQ(ReadHeader(directory_file, header), 0);
  EXPECT_EQ(WriteHeader(work_file, header), 0);
  EXPECT_EQ(LoadEntries(directory_file, table), 0);
  SortEntries(table, 1, ENTRY_COUNT);
  EXPECT_EQ(StoreEntries(table, work_file), 0);
  return work_file.Content();
}

// Few distinct names, so that most of them occur many times and the arrangement of equal
// names decides the output; among them the blank, marked and zero cases.
std::vector<ModelName> NamePool() {
  return {NameOf(""),
          NameOf(" Okafor"),
          NameOf("\xff"),
          NameOf("\xff"
                 "Okafor"),
          NameOf("", 0),
          NameOf("okafor"),
          NameOf("OKAFOR"),
          NameOf("Okafor"),
          NameOf("Okafor", 0),
          NameOf("\x80 high"),
          NameOf("Ashby"),
          NameOf("\x01")};
}

TEST(DirectoryRewrite, MatchesTheModelByteForByteOnRandomDirectories) {
  const std::vector<ModelName> pool = NamePool();
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, DIRECTORY_SIZE + 400);

  for (int round = 0; round < 300; ++round) {
    // A quarter of the files are exactly full length, where every entry comes from the file.
    const std::size_t file_length = round % 4 == 0 ? DIRECTORY_SIZE : length(rng);
    std::uniform_int_distribution<std::size_t> pick(0, 1 + rng() % (pool.size() - 1));
    Bytes file(DIRECTORY_SIZE + 400);
    for (auto& b : file) b = static_cast<std::uint8_t>(byte(rng));
    for (std::size_t offset = HEADER_SIZE; offset < DIRECTORY_SIZE; offset += ENTRY_SIZE) {
      const ModelName& name = pool[pick(rng)];
      std::ranges::copy(name, file.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    file.resize(file_length);

    SCOPED_TRACE("round " + std::to_string(round) + ", length " + std::to_string(file_length));
    ASSERT_EQ(RealRewrite(file), ModelRewrite(file));
  }
}

}  // namespace
