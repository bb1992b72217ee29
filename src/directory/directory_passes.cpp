#include "directory/directory_passes.h"

namespace {

constexpr std::uint8_t BLANK = 32;

void MarkEmpty(DirectoryTable& table) {
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    std::uint8_t& first = table[k].EntryName()[0];
    table.SetMarked(k, first == BLANK);
    if (first == BLANK) first = EMPTY_MARK;
  }
}

void UnmarkEmpty(DirectoryTable& table) {
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    // Only the marks this run made: a name of its own that begins with EMPTY_MARK stays.
    if (table.Marked(k)) {
      table[k].EntryName()[0] = BLANK;
      table.SetMarked(k, false);
    }
  }
}

}  // namespace

int ReadHeader(BlockFile& directory_file, DirHeader& header) {
  return directory_file.ReadBlock(header.bytes);
}

int WriteHeader(BlockFile& work_file, const DirHeader& header) {
  return work_file.WriteBlock(header.bytes);
}

int LoadEntries(BlockFile& directory_file, DirectoryTable& table) {
  if (const int error = directory_file.ReadBlock(table.Bytes())) return error;
  MarkEmpty(table);
  return 0;
}

int StoreEntries(DirectoryTable& table, BlockFile& work_file) {
  UnmarkEmpty(table);
  return work_file.WriteBlock(table.Bytes());
}

int LoadDirectory(BlockFile& directory_file, DirectoryContents& contents) {
  if (const int error = directory_file.ReadBlock(contents.Bytes())) return error;
  MarkEmpty(contents.table);
  return 0;
}

int StoreDirectory(DirectoryContents& contents, BlockFile& work_file) {
  UnmarkEmpty(contents.table);
  return work_file.WriteBlock(contents.Bytes());
}
