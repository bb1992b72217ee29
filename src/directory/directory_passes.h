#pragma once

#include "directory/block_file.h"
#include "directory/dir_layout.h"

// The moves between the directory file, memory and the work file, in the order a rewrite
// calls them: ReadHeader, WriteHeader, LoadEntries, then (after sorting) StoreEntries.
// Each continues at the file's current position and gives 0, or the error number of the
// transfer that failed and ended it.

[[nodiscard]] int ReadHeader(BlockFile& directory_file, DirHeader& header);
[[nodiscard]] int WriteHeader(BlockFile& work_file, const DirHeader& header);

// Reads all entries (a short file yields zero bytes) and marks every empty one, i.e. every
// name whose first byte is a blank, with EMPTY_MARK, noting in the table which it marked.
[[nodiscard]] int LoadEntries(BlockFile& directory_file, DirectoryTable& table);

// Turns the leading EMPTY_MARK of every marked entry back into a blank, then writes all
// entries in table order. Every other byte, a leading 255 of an unmarked name included, is
// written as it was read.
[[nodiscard]] int StoreEntries(DirectoryTable& table, BlockFile& work_file);

// ReadHeader then LoadEntries, and WriteHeader then StoreEntries, each in one transfer.
[[nodiscard]] int LoadDirectory(BlockFile& directory_file, DirectoryContents& contents);
[[nodiscard]] int StoreDirectory(DirectoryContents& contents, BlockFile& work_file);
