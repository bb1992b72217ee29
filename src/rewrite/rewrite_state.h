#pragma once

#include "rewrite/directory_file.h"
#include "rewrite/name_swap.h"
#include "rewrite/rewrite_storage.h"
#include "rewrite/work_file.h"

// The names a rewrite works with, as found on disk, once it knows them: what the reason for a
// failure names. Each points into the rewrite's fixed storage; null until known.
struct RewriteNames {
  // The file to sort: the name as resolved, its links followed.
  const char* directory = nullptr;
  // Its backup, in the spelling found on disk where a file of that name exists.
  const char* backup = nullptr;
  // The folder that holds both.
  const char* folder = nullptr;
};

// How far a rewrite got, in the three lives it moves: the directory file, the work file and
// the swap of the directory file's name. The handler undoes from here.
struct RewriteState {
  RewriteState(FileSystem& files, RewriteStorage& storage)
      : directory(files, storage.image), work(files), swap(files), storage(storage) {}

  DirectoryFile directory;
  WorkFile work;
  NameSwap swap;
  RewriteNames names;
  // Where the rewrite keeps the directory and every name it uses.
  RewriteStorage& storage;
};
