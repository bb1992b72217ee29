#include "directory/directory_passes.h"

namespace {

constexpr std::uint8_t BLANK = 32;

}  // namespace

int ReadHeader(BlockFile& directory_file, DirHeader& header) {
  return directory_file.ReadBlock(header.bytes);
}

int WriteHeader(BlockFile& work_file, const DirHeader& header) {
  return work_file.WriteBlock(header.bytes);
}

int LoadEntries(BlockFile& directory_file, DirectoryTable& table) {
  if (const int error = directory_file.ReadBlock(table.Bytes())) return error;
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    std::uint8_t& first = table[k].EntryName()[0];
    table.SetMarked(k, first == BLANK);
    if (first == BLANK) first = EMPTY_MARK;
  }
  return 0;
}

int StoreEntries(DirectoryTable& table, BlockFile& work_file) {
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    // Only the marks this run made: a name of its own that begins with EMPTY_MARK stays.
    if (table.Marked(k)) {
      table[k].EntryName()[0] = BLANK;
      table.SetMarked(k, false);
    }
  }
  return work_file.WriteBlock(table.Bytes());
}
