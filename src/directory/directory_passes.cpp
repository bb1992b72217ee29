#include "directory/directory_passes.h"

namespace {

constexpr std::uint8_t BLANK = 32;

}  // namespace

void ReadHeader(BlockFile& directory_file, DirHeader& header) {
  directory_file.ReadBlock(header.bytes);
}

void WriteHeader(BlockFile& work_file, const DirHeader& header) {
  work_file.WriteBlock(header.bytes);
}

void LoadEntries(BlockFile& directory_file, DirectoryTable& table) {
  directory_file.ReadBlock(table.Bytes());
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    std::uint8_t& first = table[k].EntryName()[0];
    if (first == BLANK) first = EMPTY_MARK;
  }
}

void StoreEntries(DirectoryTable& table, BlockFile& work_file) {
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    std::uint8_t& first = table[k].EntryName()[0];
    if (first == EMPTY_MARK) first = BLANK;
  }
  work_file.WriteBlock(table.Bytes());
}
