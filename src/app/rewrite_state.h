#pragma once

#include "app/directory_file.h"
#include "app/name_swap.h"
#include "app/work_file.h"

// How far a rewrite got, in the three lives it moves: the directory file, the work file and
// the swap of the directory file's name. The handler undoes from here.
struct RewriteState {
  explicit RewriteState(FileSystem& files) : directory(files), work(files), swap(files) {}

  DirectoryFile directory;
  WorkFile work;
  NameSwap swap;
};
