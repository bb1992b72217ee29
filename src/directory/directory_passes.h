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
// name whose first byte is a blank, with EMPTY_MARK.
[[nodiscard]] int LoadEntries(BlockFile& directory_file, DirectoryTable& table);

// Turns every leading EMPTY_MARK back into a blank, then writes all entries in table order.
[[nodiscard]] int StoreEntries(DirectoryTable& table, BlockFile& work_file);
